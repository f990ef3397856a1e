#pragma once

class CLazyLibrary;

// libproxy, opened at the first call of any of its functions: the program is
// not linked against it, these forwarders stand in for its functions, so that
// starting the program does not load it and the libraries under it.
CLazyLibrary& ProxyLibrary();
