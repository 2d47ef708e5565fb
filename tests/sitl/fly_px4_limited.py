#!/usr/bin/env python3
"""fly_px4_limited.py SECONDS FLY_PX4 [ARGUMENT...]

Runs the shared harness's fly_px4.py (FLY_PX4) with its ARGUMENTs and stops it after SECONDS
of wall-clock time. PX4's lockstepped simulator now and then stops dead (its simulated time
stands still, the process idle), and the harness, which waits in simulated time, would wait for
it for ever. Stopped so, the harness still stops PX4 and writes its report, and the last line
says "sitl: PX4 stood still"; the exit status is then 124.
"""
import runpy
import signal
import sys


class StoodStill(BaseException):
    """Raised into the harness: not an Exception, so that none of its handlers takes it."""


def stop(signum, frame):
    raise StoodStill()


def main():
    seconds, script = float(sys.argv[1]), sys.argv[2]
    sys.argv = [script] + sys.argv[3:]
    signal.signal(signal.SIGALRM, stop)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        runpy.run_path(script, run_name="__main__")
    except StoodStill:
        print("sitl: PX4 stood still: stopped after %g s of wall-clock time" % seconds)
        return 124
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
