#!/usr/bin/env python3
"""Builds the collection's tarball with ansible-galaxy, then writes it again with every time
stamp set to the release's, so that two builds of one commit give the same bytes.

    build_collection.py ANSIBLE_GALAXY COLLECTION_DIR OUTPUT EPOCH

ansible-galaxy lists the files in sorted order (galaxy.yml's manifest directives), with fixed
owners and modes, but stamps each member with its file's time and the archive's members and
gzip header with the time of the build. Only those times change here; the members, their
order and their contents stay as ansible-galaxy wrote them."""

import gzip
import os
import subprocess
import sys
import tarfile
import tempfile


def build(galaxy, collection, scratch):
    # Ansible's own files of the run (its settings, temporary files) stay in the scratch folder:
    # no ansible.cfg of the working folder or the home folder is read.
    config = os.path.join(scratch, 'ansible.cfg')
    with open(config, 'w', encoding='utf-8'):
        pass
    environment = dict(os.environ, ANSIBLE_CONFIG=config,
                       ANSIBLE_HOME=os.path.join(scratch, 'home'),
                       ANSIBLE_LOCAL_TEMP=os.path.join(scratch, 'tmp'),
                       ANSIBLE_NOCOLOR='1')
    # Ansible refuses to run unless the locale's encoding is UTF-8, whatever the build's own
    # locale: a build in the C locale makes the same collection.
    environment.pop('LANGUAGE', None)
    environment.update(LC_ALL='C.UTF-8', LANG='C.UTF-8')
    output = os.path.join(scratch, 'out')
    subprocess.run([galaxy, 'collection', 'build', '--output-path', output, collection],
                   cwd=scratch, env=environment, check=True, stdout=subprocess.DEVNULL)
    built = os.listdir(output)
    if len(built) != 1:
        sys.exit('ansible-galaxy made %s, not one tarball' % built)
    return os.path.join(output, built[0])


def restamp(source, target, epoch):
    with tarfile.open(source, 'r:gz') as built, open(target, 'wb') as raw:
        # No name and the release's time in the gzip header, as gzip -n does.
        with gzip.GzipFile(filename='', mode='wb', fileobj=raw, compresslevel=9,
                           mtime=epoch) as packed:
            with tarfile.open(fileobj=packed, mode='w', format=tarfile.PAX_FORMAT) as copy:
                for member in built.getmembers():
                    member.mtime = epoch
                    # A whole number of seconds: no extended header for a fraction of one.
                    member.pax_headers = {}
                    content = built.extractfile(member) if member.isfile() else None
                    copy.addfile(member, content)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    galaxy, collection, output, epoch = sys.argv[1:]
    with tempfile.TemporaryDirectory() as scratch:
        built = build(galaxy, os.path.abspath(collection), scratch)
        partial = output + '.partial'
        restamp(built, partial, int(epoch))
        os.chmod(partial, 0o644)
        os.replace(partial, output)


if __name__ == '__main__':
    main()
