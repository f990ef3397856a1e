#pragma once

class CLazyLibrary;

// OpenSSL's TLS library, opened at the first call of any of the functions the
// program uses: the program is not linked against it, the forwarders in
// SslLibrary.cpp stand in for them, so that starting the program does not load
// and initialise OpenSSL before the first connection needs it.
CLazyLibrary& SslLibrary();
