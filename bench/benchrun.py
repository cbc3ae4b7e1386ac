"""How every benchmark runs and reports: in private namespaces of its own, one FIGURE line per
figure for scripts/bench's table."""
import os
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def isolate():
    """Runs the calling script again inside a private network namespace, unless it already is in one."""
    if os.environ.get("ZENTAR_ISOLATED") == "1":
        return
    command = [os.path.join(SOURCE, "tests", "system", "isolate"), sys.executable, "-u", *sys.argv]
    os.execv(command[0], command)


def figure(name, ours, reference, ratio, goal):
    """A line for scripts/bench's table."""
    ratio = f"{ratio:.2f}" if isinstance(ratio, float) else ratio
    print(f"FIGURE\t{name}\t{ours}\t{reference}\t{ratio}\t{goal}")


def stop(process):
    """Ends a started program, killing it when it does not go within 30 seconds."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
