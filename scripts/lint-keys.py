#!/usr/bin/env python3
"""Prints, for each source given, a key of everything clang-tidy reads when it checks it:
the source as the compiler sees it once preprocessed, with its comments (every header it
includes, whatever the compile flags define), the compile flags, the checks' configuration and clang-tidy's version.
scripts/lint.sh skips a source whose key it has seen clang-tidy pass. The checkout's folder is
left out of the key, so that a fresh clone in another folder finds the keys of an earlier one.

    lint-keys.py BUILD_FOLDER SOURCE...    one "SOURCE<TAB>KEY" line a source
"""

import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys


def preprocessor_arguments(entry):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    # The compiler cache, when the build goes through one.
    while arguments and os.path.basename(arguments[0]) in ("ccache", "sccache"):
        arguments = arguments[1:]
    kept = ["clang++"]
    skip_next = False
    for argument in arguments[1:]:
        if skip_next:
            skip_next = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
            continue
        if argument in ("-c", "-MD", "-MMD") or argument == entry["file"]:
            continue
        kept.append(argument)
    # Comments too: a NOLINT comment changes what clang-tidy reports.
    return kept + ["-E", "-P", "-C", entry["file"]]


def key(entry, common, root):
    arguments = preprocessor_arguments(entry)
    result = subprocess.run(arguments, cwd=entry["directory"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    if result.returncode != 0:
        return None
    digest = hashlib.sha256(common)
    digest.update(" ".join(arguments).replace(root, "<checkout>").encode())
    digest.update(b"\0")
    digest.update(result.stdout.replace(root.encode(), b"<checkout>"))
    return digest.hexdigest()


def main():
    build, sources = sys.argv[1], sys.argv[2:]
    root = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
        entries = {os.path.realpath(os.path.join(e["directory"], e["file"])): e
                   for e in json.load(file)}
    version = subprocess.run(["clang-tidy", "--version"], stdout=subprocess.PIPE,
                             check=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as file:
        common = version + b"\0" + file.read() + b"\0"
    wanted = {source: entries.get(os.path.realpath(os.path.join(root, source)))
              for source in sources}
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        keys = {source: pool.submit(key, entry, common, root)
                for source, entry in wanted.items() if entry is not None}
        for source, future in keys.items():
            # A source the key cannot be made for is always checked.
            if future.result() is not None:
                print(f"{source}\t{future.result()}")


if __name__ == "__main__":
    main()
