"""Shared by the image reports: running the cross tools, writing a report whole or not at all."""
import os
import subprocess
import sys


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def write_report(path, lines, tool):
    """Writes lines under a temporary name and renames it; on failure one line on stderr, nothing left."""
    temporary = path + '.part'
    try:
        with open(temporary, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        os.replace(temporary, path)
        return True
    except OSError as e:
        print(f'{tool}: cannot write {path}: {e.strerror}', file=sys.stderr)
        if os.path.exists(temporary):
            os.remove(temporary)
        return False
