"""Measuring the programs from outside, for the benchmarks."""

import threading
import time


class PeakRss:
    """Follows a process's VmHWM (its own peak resident set since exec, in KiB) from a thread
    until the process is gone or stop() is called. ru_maxrss of a child of this Python process
    would count the parent's pages from before the exec; VmHWM does not."""

    def __init__(self, pid, interval=0.02):
        self.kib = 0
        self._path = "/proc/%d/status" % pid
        self._interval = interval
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        while not self._stop.is_set():
            try:
                with open(self._path) as f:
                    hwm = [line for line in f if line.startswith("VmHWM:")]
            except OSError:
                return
            if not hwm:
                return  # a zombie has no memory left
            self.kib = max(self.kib, int(hwm[0].split()[1]))
            time.sleep(self._interval)

    def stop(self):
        """Ends the sampling and returns the peak seen."""
        self._stop.set()
        self._thread.join()
        return self.kib
