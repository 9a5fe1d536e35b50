/*
 * Lists the machine's IPv4 interface addresses through getifaddrs and turns one address into
 * dotted text.
 */
#include "net/LocalAddresses.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace mv {

int GetLocalIPAddresses(uint32_t* addresses, int capacity) {
  if (addresses == nullptr || capacity <= 0) return 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int count = 0;
  for (ifaddrs* entry = list; entry != nullptr && count < capacity; entry = entry->ifa_next) {
    // Entries with no address, or with an address that is not IPv4 (IPv6, link layer), are
    // skipped.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    // The loopback constant is converted with htonl so it is compared in the same network byte
    // order as the stored address.
    if (address == htonl(INADDR_LOOPBACK) || address == 0) continue;
    addresses[count++] = address;
  }
  // The list is freed even when the loop stopped early because `capacity` was reached.
  freeifaddrs(list);
  return count;
}

std::string IpAddressText(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(address & 0xff),
                static_cast<int>((address >> 8) & 0xff), static_cast<int>((address >> 16) & 0xff),
                static_cast<int>((address >> 24) & 0xff));
  return text;
}

}  // namespace mv
