// The machine's own IPv4 addresses, offered as addresses the server can listen on.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

// Writes the IPv4 addresses of the machine's interfaces, in the order the system lists them,
// into `addresses` (network byte order: the first number of the dotted form in the lowest
// byte), leaving out 127.0.0.1 and 0.0.0.0. Returns the number written, at most `capacity`
// (the listing stops when the array is full); 0 when the interfaces cannot be listed.
int GetLocalIPAddresses(uint32_t* addresses, int capacity);

// "%d.%d.%d.%d" from the lowest byte up.
std::string IpAddressText(uint32_t address);

}  // namespace mv
