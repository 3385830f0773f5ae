#pragma once

#include "common/bytes.h"

#include <QString>

#include <sys/types.h>

// Replacing a file whole, in a folder where someone else may have put anything at the file's
// name: a link to a file of root's, a dangling link. gorvath-ctl writes every file of its own
// this way; it is the one home for any other program's file that another user may reach.
//
// The folder is opened once, without following a link at its own name, and everything after is
// done in it by its descriptor, so that the folder cannot be swapped for another between the
// steps. The new file is made in it without a name (O_TMPFILE; where the file system refuses
// that, under a random name that nothing may hold yet, never through a link), written, given
// its mode whatever the umask, flushed to disk, and only then put in place with a rename, which
// replaces whatever is at the name, a link included, and never follows it; the folder is then
// flushed too. A reader sees the old file or the new one, never a part, and whoever holds the
// old file open keeps reading the old text.
//
// Run as root, a program writes only where no other user could have put a link: a folder that
// root or the program's own user owns, which its group and others cannot write, or only with
// the sticky bit (as /tmp), where nobody may rename or remove another's entries.

enum class ReplaceStep
{
    Done,           // the file is replaced
    Name,           // the path ends in no file name ("", ".", "..", a "/")
    OpenFolder,     // the folder cannot be opened, or is a link (ELOOP)
    FolderOwner,    // as root: another user owns the folder
    FolderWritable, // as root: its group or others may write it, and it has no sticky bit
    Create,         // no new file can be made in the folder
    Write,
    Sync,       // the new file cannot be flushed to disk
    Rename,     // the new file cannot take the name (a folder is there, say)
    SyncFolder, // the file is replaced, but the folder cannot be flushed to disk
};

struct ReplaceResult
{
    ReplaceStep step = ReplaceStep::Done;
    int error = 0;         // the system's error number of the step that failed
    uid_t folderOwner = 0; // for FolderOwner
    mode_t folderMode = 0; // for FolderWritable
    bool replaced() const { return step == ReplaceStep::Done; }
};

// Replaces the file at `path` with `content`, its mode `mode`, as above.
ReplaceResult ReplaceFileSafely(const QString &path, BytesView content, mode_t mode = 0644);

// The folder steps alone, for a program that checks before it starts its work where it will
// write later: Done when ReplaceFileSafely would go on to make the new file.
ReplaceResult CheckReplaceFolder(const QString &path);

// For tests: the new file made under a random name from the start, as on a file system that
// refuses O_TMPFILE. Nothing calls it otherwise.
void SetUnnamedFilesRefused(bool refused);
