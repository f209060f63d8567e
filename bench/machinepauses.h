#pragma once

// The machine's own floor for GUI stalls. A virtual machine can hold a thread for tens of
// milliseconds while the guest believes it runs (the thread's CPU clock goes on), so a stall of
// the window is the window's only as far as it stands above what a GUI thread doing almost nothing
// meets on the same machine.
struct MachinePauses {
    double stallMs = 0; // the longest wait of the StallMeter's 10 ms timer
    double busyMs = 0;  // the GUI thread's own CPU time in that stretch
};

// For `seconds`: the GUI thread runs nothing but fixed steps of about 1 ms of arithmetic, while a
// second thread keeps another core busy, as the node and the workers do during a refresh.
MachinePauses measureMachinePauses(int seconds);
