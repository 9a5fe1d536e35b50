// The machine's own addresses against what the system's `ip` tool reports.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/LocalAddresses.h"

namespace mv {
namespace {

// The IPv4 addresses `ip -o -4 addr show` prints, in its order; false when the tool cannot run.
bool AddressesFromIpTool(std::vector<std::string>& out) {
  FILE* pipe = popen("ip -o -4 addr show 2>/dev/null", "r");
  if (pipe == nullptr) return false;
  char line[1024];
  bool any = false;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    any = true;
    const std::string text(line);
    const size_t at = text.find(" inet ");
    if (at == std::string::npos) continue;
    const size_t from = at + 6;
    const size_t slash = text.find('/', from);
    out.push_back(text.substr(from, slash - from));
  }
  return pclose(pipe) == 0 && any;
}

TEST(LocalAddressList, MatchesTheSystemListWithoutLoopback) {
  std::vector<std::string> system;
  if (!AddressesFromIpTool(system)) GTEST_SKIP() << "the ip tool is not available";
  std::vector<std::string> expected;
  for (const std::string& a : system)
    if (a != "127.0.0.1" && a != "0.0.0.0") expected.push_back(a);

  uint32_t addresses[50] = {};
  const int count = GetLocalIPAddresses(addresses, 50);
  std::vector<std::string> got;
  for (int i = 0; i < count; ++i) {
    got.push_back(IpAddressText(addresses[i]));
    // The text is the dotted form of the address in network byte order.
    char check[INET_ADDRSTRLEN];
    in_addr in{};
    in.s_addr = addresses[i];
    ASSERT_NE(inet_ntop(AF_INET, &in, check, sizeof check), nullptr);
    EXPECT_EQ(got.back(), check);
  }
  EXPECT_EQ(got, expected);
  for (const std::string& a : got) EXPECT_NE(a, "127.0.0.1");

  if (!expected.empty()) {
    uint32_t one[1] = {};
    ASSERT_EQ(GetLocalIPAddresses(one, 1), 1);
    EXPECT_EQ(IpAddressText(one[0]), expected.front());
  }
  EXPECT_EQ(GetLocalIPAddresses(addresses, 0), 0);
}

TEST(LocalAddressList, TextRunsFromTheLowestByte) {
  EXPECT_EQ(IpAddressText(0x1401A8C0u), "192.168.1.20");
  EXPECT_EQ(IpAddressText(0), "0.0.0.0");
  EXPECT_EQ(IpAddressText(0xFFFFFFFFu), "255.255.255.255");
}

}  // namespace
}  // namespace mv
