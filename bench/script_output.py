"""How a benchmark script ends when the reader of its output goes first.

`python3 bench/bench_roles.py | head -3` closes the pipe after three lines; the
next write, or the flush at exit, then raises BrokenPipeError. The script
stops there without a traceback and with a failing status, as a command cut
short by its reader does.
"""

import os
import sys


def run_main(main, *args):
    """Runs main(*args) and returns the exit status for sys.exit()."""
    try:
        status = main(*args)
        sys.stdout.flush()
    except BrokenPipeError:
        # What is still buffered goes nowhere, so the flush at exit raises nothing.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return status
