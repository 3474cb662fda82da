#pragma once
// A request to stop the running flows (Ctrl-C, SIGTERM, SIGHUP on a terminal): set by
// a signal handler, read by flows at the points where they can still stop cleanly. A
// flow that sees it ends through its failure path, which undoes what it did; a flash
// that has started is never stopped.
namespace boxdeck {

// Safe to call from a signal handler.
void RequestStop();
bool StopRequested();
// A new run starts without the request of an earlier one.
void ClearStopRequest();

}  // namespace boxdeck
