#!/usr/bin/env python3
"""The README's command-line examples run as written and print what it quotes.

Each case names a block of commands in the README (by its first line) and the
block of output quoted after it (by its first line). The commands run in a
fresh folder holding a copy of examples/, with the program on the PATH as
the README says to put it; every line of the quoted block must appear in
their standard output, in order and consecutively. A line of the command
block that starts with "$ " is a command of a transcript: the lines after it
are the output.

usage: readme_examples.py REPO OXLAN
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

# (first line of the commands, first line of the quoted output); None: the
# output follows the commands in one transcript block.
CASES = [
    ("$ build/oxlan -m logrank,km --json --time time --status status --event 2 \\", None),
    ("oxlan --json -m 2 --time time --status status --event 2 --nominal sex --ignore inst examples/lung.csv",
     "record,node,median,km_median,cases,deaths,S(180),S(365),unseen"),
    ("oxlan -m 1,2 --json --time stop --status event --entry start --id id --ignore w examples/heart.csv",
     "method         leaves        C      IBS    skill"),
    ("head -n 151 examples/lung.csv > lung-train.csv", "records: 78 scored (33 events) of 78 in new-patients.csv"),
]


def blocks(readme):
    """Every fenced block of the README as its list of lines."""
    found, current = [], None
    for line in readme.splitlines():
        if line.startswith("```"):
            if current is None:
                current = []
            else:
                found.append(current)
                current = None
        elif current is not None:
            current.append(line)
    return found


def block_starting(all_blocks, first):
    matches = [b for b in all_blocks if b and b[0] == first]
    if len(matches) != 1:
        sys.exit(f"README: {len(matches)} blocks start with {first!r}, not one")
    return matches[0]


def transcript(block):
    """The commands and the output of a block of "$ " lines and their output."""
    commands, output, continued = [], [], False
    for line in block:
        if line.startswith("$ ") or continued:
            command = line[2:] if line.startswith("$ ") else line
            commands.append(command.replace("build/oxlan", "oxlan", 1))
            continued = line.endswith("\\")
        else:
            output.append(line)
    return commands, output


def main():
    repo, oxlan = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).resolve()
    all_blocks = blocks((repo / "README.md").read_text(encoding="utf-8"))
    failures = 0
    for first, quoted_first in CASES:
        block = block_starting(all_blocks, first)
        if quoted_first is None:
            commands, quoted = transcript(block)
        else:
            commands, quoted = block, block_starting(all_blocks, quoted_first)
        with tempfile.TemporaryDirectory() as work:
            shutil.copytree(repo / "examples", pathlib.Path(work) / "examples")
            env = dict(os.environ, PATH=f"{oxlan.parent}{os.pathsep}{os.environ.get('PATH', '')}", OXLAN_THREADS="2")
            run = subprocess.run(["bash", "-e", "-c", "\n".join(commands)], cwd=work, env=env,
                                 capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            print(f"FAIL {first!r}: status {run.returncode}\n{run.stderr}")
            failures += 1
            continue
        want = "\n".join(quoted) + "\n"
        if want not in run.stdout:
            print(f"FAIL {first!r}: the quoted output\n{want}is not in what the commands print\n{run.stdout}")
            failures += 1
    if failures:
        sys.exit(1)
    print(f"{len(CASES)} README examples print what the README quotes")


if __name__ == "__main__":
    main()
