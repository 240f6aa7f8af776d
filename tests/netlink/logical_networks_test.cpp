// SPDX-License-Identifier: MIT
// From a snapshot of links, addresses and routes to the logical networks.
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

#include <map>
#include <string>
#include <vector>

#include "platform/netlink/model/logical_networks.h"
#include "platform/netlink/provider/nla_blob.h"
#include "tests/netlink/result_printer.h"
#include "tests/netlink/rtnl_messages.h"

namespace {

using tarnwick::netlink::AddressRecord;
using tarnwick::netlink::BlobChainBuilder;
using tarnwick::netlink::BuildNetworks;
using tarnwick::netlink::ConnectivityType;
using tarnwick::netlink::DeviceInfo;
using tarnwick::netlink::InternetState;
using tarnwick::netlink::RtnlSnapshot;
using tarnwick::netlink::LinkRecord;
using tarnwick::sockets::NetworkResult;
namespace iftype = tarnwick::netlink::iftype;

// Both bits are needed before a link counts. The down and no-carrier case gives down0 only
// IFF_LOWER_UP and nocarrier0 only IFF_UP, and expects neither as a network although both have an
// address and a default route. The loopback link is kUp with IFF_LOOPBACK added, so there that
// extra bit alone rules it out.
constexpr std::uint32_t kUp = IFF_UP | IFF_LOWER_UP;

// Every device is Ethernet at 1 Gbit/s, but "wl*" is wireless at 54 Mbit/s.
class FakeDevices : public tarnwick::netlink::DeviceQuery {
 public:
  // The answer depends on the name alone, which lets Make ask about a link that has nothing else
  // filled in. The call is counted before the branch, so wireless and Ethernet links both add to
  // the count.
  DeviceInfo Query(const LinkRecord& link) override {
    ++queries;
    // rfind with position 0 can match only at the start, so this is a prefix test: "wlan0"
    // matches, "owl0" does not. Speeds are in kbit/s, so 54'000 is 54 Mbit/s.
    if (link.name.rfind("wl", 0) == 0) return {iftype::kWireless, 54'000};
    return {iftype::kEthernet, 1'000'000};
  }
  // Runs up over the life of the object and is never reset, so a test that checks it needs its own
  // FakeDevices. Make has a separate one and does not disturb the count.
  int queries = 0;
};

// Gives a link that is up, with carrier, and has no master, kind or peer set; the wrappers below
// add those. The index is what addresses, routes, masters and default routes refer to, so it must
// be unique within a snapshot and is unrelated to the link's place in the list.
LinkRecord Link(int index, const std::string& name, std::uint32_t flags = kUp) {
  LinkRecord l;
  l.index = index;
  l.name = name;
  l.flags = flags;
  l.arpType = ARPHRD_ETHER;
  return l;
}

// A link of a kind, and a port of a master.
LinkRecord Kind(LinkRecord link, std::string kind) {
  // The record is the function's own copy and is handed back, so these helpers can be nested
  // around Link without changing a shared record.
  link.kind = std::move(kind);
  return link;
}
// The master is given as an interface index, not a list position: Port(Link(3, "veth0"), 2)
// belongs to br0 because br0 was made with index 2.
LinkRecord Port(LinkRecord link, int master) {
  link.master = master;
  return link;
}
// A link whose peer is in another network namespace (a container's veth).
LinkRecord PeerElsewhere(LinkRecord link) {
  // The kind alone does not hide a link: the container case also has veth4, a "veth" without
  // peerElsewhere, and still expects a network for it.
  link.kind = "veth";
  link.peerElsewhere = true;
  return link;
}

AddressRecord Addr(int index, const std::string& text, int prefix, bool finite = false,
                   std::uint8_t scope = RT_SCOPE_UNIVERSE) {
  AddressRecord a;
  // Has no value until Parse writes it through the pointer, so the parse must come before the
  // family is stored.
  int family;
  a.address = rtnl_test::Parse(text, &family);
  a.family = static_cast<std::uint8_t>(family);
  a.index = index;
  a.prefixLength = static_cast<std::uint8_t>(prefix);
  a.scope = scope;
  a.finiteLifetime = finite;
  return a;
}

// An address made at `created` (the kernel's cstamp).
AddressRecord Made(AddressRecord a, std::uint32_t created) {
  a.created = created;
  return a;
}
AddressRecord Protocol(AddressRecord a, std::uint8_t protocol) {
  a.protocol = protocol;
  return a;
}

AddressRecord Flags(AddressRecord a, std::uint32_t flags) {
  // Replaces the flags rather than adding to them. Flags that belong together must be passed in
  // one call, such as IFA_F_TENTATIVE | IFA_F_OPTIMISTIC; a second wrapper would drop those of the
  // first.
  a.flags = flags;
  return a;
}
AddressRecord Peer(AddressRecord a, const std::string& peer) {
  int family;
  a.peer = rtnl_test::Parse(peer, &family);
  a.hasPeer = true;
  return a;
}

// What one network should look like.
struct Expected {
  // Either the naming subnet as text, or "Unidentified network (eth0)" with the interface name
  // when no subnet can name it.
  std::u16string name;
  // The member names joined by commas without spaces, in the same order as members, for example
  // "eth0,wlan0".
  std::u16string comment;
  std::vector<std::string> members;  // in order; type and speed from FakeDevices
  ConnectivityType connectivity;
  InternetState internet;
  // Empty by default, so the unidentified networks can leave it out. Otherwise it lists IPv4
  // before IPv6, each in numerical order and without duplicates, because the comparison depends on
  // the order.
  std::vector<std::string> prefixes = {};
};

// Turns the short description into a full NetworkResult that can be compared as a whole. The blob
// is put together with BlobChainBuilder instead of literal bytes, so these cases check which
// entries appear and in what order, not how each one is encoded.
NetworkResult Make(const Expected& e) {
  BlobChainBuilder blobs;
  FakeDevices devices;
  for (const std::string& member : e.members) {
    // The index 1 is arbitrary, since the fake looks only at the name. Type and speed thus agree
    // with what BuildNetworks gets for the same name from its own FakeDevices.
    const DeviceInfo info = devices.Query(Link(1, member));
    blobs.Interface(info.ifType, info.speedKbps, member);
  }
  // Goes in after the last interface and before Take, as the order of the entries is part of the
  // expected chain.
  blobs.Connectivity(e.connectivity, e.internet);
  NetworkResult r;
  r.name = e.name;
  r.comment = e.comment;
  r.blob = blobs.Take();
  r.prefixes = tarnwick::sockets::Prefixes(e.prefixes);
  return r;
}

// One snapshot and the networks it must give, in order. An empty list of networks is a real
// expectation too: nothing may be reported.
struct Case {
  const char* what;
  RtnlSnapshot state;
  std::vector<Expected> networks;
};

class Networks : public ::testing::TestWithParam<Case> {};

// Compares the two vectors as a whole, so a missing, extra or misplaced network fails just as a
// wrong field does. Expected networks must therefore be listed by the lowest interface index among
// their members.
TEST_P(Networks, AreBuiltAsDefined) {
  // The generated test names are only "Case" and a number, so this puts the case's description
  // into the failure message.
  SCOPED_TRACE(GetParam().what);
  FakeDevices devices;
  const auto results = BuildNetworks(GetParam().state, devices);
  std::vector<NetworkResult> expected;
  for (const Expected& e : GetParam().networks) expected.push_back(Make(e));
  EXPECT_EQ(results, expected);
}

// The defaults are the indices of interfaces that have a default route: {5} gives internet to the
// network of the link with index 5. With routesKnown false the expected state is Unknown, not No.
// The values are passed by position, so they must keep the order of the fields in RtnlSnapshot;
// the last three start out empty.
RtnlSnapshot State(std::vector<LinkRecord> links, std::vector<AddressRecord> addresses,
                  std::vector<int> defaults = {}, bool routesKnown = true) {
  return {std::move(links), std::move(addresses), std::move(defaults), routesKnown, {}, {}, {}};
}

using CT = ConnectivityType;
using IS = InternetState;

// A route through link `index` to `destination`/`length`, via `gateway`
// when one is given, installed by `protocol`.
tarnwick::netlink::RouteRecord Route(int index, const std::string& destination, int length,
                                     const std::string& gateway = "",
                                     std::uint8_t protocol = RTPROT_BOOT) {
  tarnwick::netlink::RouteRecord r;
  int family;
  r.destination = rtnl_test::Parse(destination, &family);
  r.family = static_cast<std::uint8_t>(family);
  r.destinationLength = static_cast<std::uint8_t>(length);
  r.table = RT_TABLE_MAIN;
  r.type = RTN_UNICAST;
  r.outputInterfaces = {index};
  r.protocol = protocol;
  // Without a gateway the route is on-link, and hasGateway keeps its default.
  if (!gateway.empty()) {
    // Here family is only somewhere for Parse to write. The route's own family was already stored
    // from the destination and does not change.
    r.gateway = rtnl_test::Parse(gateway, &family);
    r.hasGateway = true;
  }
  return r;
}

RtnlSnapshot WithRoutes(RtnlSnapshot state, std::vector<tarnwick::netlink::RouteRecord> routes) {
  state.linkRoutes = std::move(routes);
  return state;
}

INSTANTIATE_TEST_SUITE_P(
    Snapshots, Networks,
    ::testing::Values(
        Case{"one subnet per network, ordered by lowest index, hosts bits cleared",
             State({Link(5, "eth1"), Link(3, "eth0")},
                   {Addr(5, "192.168.7.9", 24), Addr(3, "10.1.2.3", 16)}, {5}),
             {{u"10.1.0.0/16", u"eth0", {"eth0"}, CT::Unmanaged, IS::No, {"10.1.0.0/16"}},
              {u"192.168.7.0/24", u"eth1", {"eth1"}, CT::Unmanaged, IS::Yes, {"192.168.7.0/24"}}}},
        Case{"two interfaces on one subnet form one network; a default route on "
             "either gives internet",
             State({Link(2, "eth0"), Link(4, "wlan0"), Link(3, "eth9")},
                   {Addr(4, "10.0.0.7", 24), Addr(2, "10.0.0.1", 24), Addr(3, "10.0.1.1", 24)},
                   {4}),
             {{u"10.0.0.0/24", u"eth0,wlan0", {"eth0", "wlan0"}, CT::Unmanaged, IS::Yes,
               {"10.0.0.0/24"}},
              {u"10.0.1.0/24", u"eth9", {"eth9"}, CT::Unmanaged, IS::No, {"10.0.1.0/24"}}}},
        Case{"the first IPv4 subnet names it; every subnet and prefix is the network's, "
             "IPv4 first, then numerically, each once",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Addr(2, "2001:db8::1", 64), Addr(2, "10.7.0.1", 8), Addr(2, "172.16.0.1", 12),
                    Addr(2, "10.7.0.2", 8), Addr(3, "10.8.0.1", 8), Addr(3, "10.0.0.5", 8),
                    Addr(3, "2001:db8::2", 64), Addr(3, "fe80::1", 64, false, RT_SCOPE_LINK)}),
             {{u"10.0.0.0/8", u"eth0,eth1", {"eth0", "eth1"}, CT::Unmanaged, IS::No,
               {"10.0.0.0/8", "172.16.0.0/12", "2001:db8::/64"}}}},
        Case{"a routable subnet names it before a link-local one, whichever came first",
             State({Link(2, "eth0")}, {Addr(2, "169.254.10.20", 16), Addr(2, "192.168.77.5", 24)}),
             {{u"192.168.77.0/24", u"eth0", {"eth0"}, CT::Unmanaged, IS::No,
               {"169.254.0.0/16", "192.168.77.0/24"}}}},
        Case{"IPv6 only: the lowest prefix of the non-temporary global addresses names it, "
             "global unicast before ULA; link-local and temporary ones do not",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Addr(2, "fe80::1", 64, false, RT_SCOPE_LINK), Addr(2, "fd12:3456::1", 64),
                    Addr(2, "2001:db8:a::99", 64), Addr(2, "2001:db8:a::1", 64),
                    Flags(Addr(3, "2001:db8:1::77", 64, true), IFA_F_TEMPORARY),
                    Addr(3, "2001:db8:5::1", 64)}),
             {{u"2001:db8:a::/64", u"eth0", {"eth0"}, CT::Unmanaged, IS::No,
               {"2001:db8:a::/64", "fd12:3456::/64"}},
              {u"2001:db8:5::/64", u"eth1", {"eth1"}, CT::Managed, IS::No,
               {"2001:db8:1::/64", "2001:db8:5::/64"}}}},
        Case{"a promoted secondary keeps its subnet's place: IPv4 subnets name in the "
             "kernel's order of scopes, then of creation, not where the kernel moved it",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Made(Addr(2, "10.9.0.1", 24), 300), Made(Addr(2, "10.0.0.2", 24), 200),
                    Made(Addr(3, "10.7.0.1", 24, false, RT_SCOPE_LINK), 900),
                    Made(Addr(3, "10.8.0.1", 24), 100)}),
             {{u"10.0.0.0/24", u"eth0", {"eth0"}, CT::Unmanaged, IS::No,
               {"10.0.0.0/24", "10.9.0.0/24"}},
              {u"10.7.0.0/24", u"eth1", {"eth1"}, CT::Unmanaged, IS::No,
               {"10.7.0.0/24", "10.8.0.0/24"}}}},
        Case{"a deprecated prefix names only while no preferred one is there",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Flags(Addr(2, "2001:db8:1::1", 64, true), IFA_F_DEPRECATED),
                    Addr(2, "2001:db8:9::1", 64, true),
                    Flags(Addr(3, "2001:db8:1::5", 64, true), IFA_F_DEPRECATED),
                    Flags(Addr(3, "2001:db8:2::5", 64, true), IFA_F_DEPRECATED)}),
             {{u"2001:db8:9::/64", u"eth0", {"eth0"}, CT::Managed, IS::No,
               {"2001:db8:1::/64", "2001:db8:9::/64"}},
              {u"2001:db8:1::/64", u"eth1", {"eth1"}, CT::Managed, IS::No,
               {"2001:db8:1::/64", "2001:db8:2::/64"}}}},
        Case{"an address's protocol says DHCP or router advertisements configured it, "
             "whatever its lifetime: managed",
             State({Link(2, "eth0"), Link(3, "eth1"), Link(4, "eth2"), Link(5, "eth3")},
                   {Protocol(Addr(2, "10.2.0.5", 24), RTPROT_DHCP),
                    Protocol(Addr(3, "2001:db8:3::5", 64), IFAPROT_KERNEL_RA),
                    Protocol(Addr(4, "2001:db8:4::5", 64), RTPROT_RA),
                    Protocol(Addr(5, "10.5.0.5", 24), RTPROT_STATIC)}),
             {{u"10.2.0.0/24", u"eth0", {"eth0"}, CT::Managed, IS::No, {"10.2.0.0/24"}},
              {u"2001:db8:3::/64", u"eth1", {"eth1"}, CT::Managed, IS::No, {"2001:db8:3::/64"}},
              {u"2001:db8:4::/64", u"eth2", {"eth2"}, CT::Managed, IS::No, {"2001:db8:4::/64"}},
              {u"10.5.0.0/24", u"eth3", {"eth3"}, CT::Unmanaged, IS::No, {"10.5.0.0/24"}}}},
        Case{"a host prefix names by the on-link route that covers it, else by its gateway's "
             "route, else by the gateway; an IPv6 link-local gateway names nothing; a route "
             "that DHCP or RA installed: managed",
             WithRoutes(
                 State({Link(2, "eth0"), Link(3, "eth1"), Link(4, "eth2"), Link(5, "eth3"),
                        Link(6, "eth4")},
                       {Addr(2, "2001:db8:70::18f", 128), Addr(3, "192.0.2.10", 32),
                        Addr(4, "198.51.100.7", 32), Addr(5, "203.0.113.9", 32),
                        Addr(6, "2001:db8:99::5", 128)}),
                 {Route(2, "2001:db8:70::", 64, "", RTPROT_RA), Route(2, "2001:db8:70::18f", 128),
                  Route(3, "192.0.2.1", 32), Route(3, "0.0.0.0", 0, "192.0.2.1"),
                  Route(4, "198.51.100.0", 24), Route(4, "0.0.0.0", 0, "198.51.100.1"),
                  Route(5, "0.0.0.0", 0, "203.0.113.1", RTPROT_DHCP),
                  Route(6, "::", 0, "fe80::1", RTPROT_RA)}),
             {{u"2001:db8:70::/64", u"eth0", {"eth0"}, CT::Managed, IS::No,
               {"2001:db8:70::/64", "2001:db8:70::18f/128"}},
              {u"192.0.2.1/32", u"eth1", {"eth1"}, CT::Unmanaged, IS::No,
               {"192.0.2.1/32", "192.0.2.10/32"}},
              {u"198.51.100.0/24", u"eth2", {"eth2"}, CT::Unmanaged, IS::No,
               {"198.51.100.0/24", "198.51.100.7/32"}},
              {u"203.0.113.1/32", u"eth3", {"eth3"}, CT::Managed, IS::No,
               {"203.0.113.1/32", "203.0.113.9/32"}},
              {u"2001:db8:99::5/128", u"eth4", {"eth4"}, CT::Managed, IS::No,
               {"2001:db8:99::5/128"}}}},
        Case{"tentative and dadfailed addresses count nowhere, optimistic ones do",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Flags(Addr(2, "fe80::1", 64, false, RT_SCOPE_LINK), IFA_F_TENTATIVE),
                    Flags(Addr(2, "2001:db8:1::1", 64), IFA_F_TENTATIVE | IFA_F_DADFAILED),
                    Flags(Addr(3, "2001:db8:3::1", 64), IFA_F_TENTATIVE | IFA_F_OPTIMISTIC),
                    Flags(Addr(3, "2001:db8:2::1", 64),
                          IFA_F_TENTATIVE | IFA_F_OPTIMISTIC | IFA_F_DADFAILED)}),
             {{u"Unidentified network (eth0)", u"eth0", {"eth0"}, CT::Unknown, IS::No},
              {u"2001:db8:3::/64", u"eth1", {"eth1"}, CT::Unmanaged, IS::No,
               {"2001:db8:3::/64"}}}},
        Case{"a peer address's subnet is the peer's prefix",
             State({Link(2, "tun0")}, {Peer(Addr(2, "10.60.0.1", 24), "10.61.0.0")}),
             {{u"10.61.0.0/24", u"tun0", {"tun0"}, CT::Unmanaged, IS::No, {"10.61.0.0/24"}}}},
        Case{"ports of a bridge, bond or team are no networks; a VRF's are, the VRF is none",
             State({Kind(Link(2, "br0"), "bridge"), Port(Link(3, "veth0"), 2),
                    Port(Link(4, "veth1"), 2), Kind(Link(5, "bond0"), "bond"),
                    Port(Link(6, "eth0"), 5), Kind(Link(7, "team0"), "team"),
                    Port(Link(8, "eth1"), 7), Kind(Link(9, "vrf0"), "vrf"),
                    Port(Link(10, "eth2"), 9)},
                   {Addr(2, "172.17.0.1", 16), Addr(3, "10.3.0.1", 24), Addr(5, "10.5.0.1", 24),
                    Addr(10, "10.10.0.1", 24)}),
             {{u"172.17.0.0/16", u"br0", {"br0"}, CT::Unmanaged, IS::No, {"172.17.0.0/16"}},
              {u"10.5.0.0/24", u"bond0", {"bond0"}, CT::Unmanaged, IS::No, {"10.5.0.0/24"}},
              {u"Unidentified network (team0)", u"team0", {"team0"}, CT::Unknown, IS::No},
              {u"10.10.0.0/24", u"eth2", {"eth2"}, CT::Unmanaged, IS::No, {"10.10.0.0/24"}}}},
        Case{"the host side of a container's link, with no address but IPv6 link-local, is "
             "no network; with one of its own, or with its peer here, it is",
             State({PeerElsewhere(Link(2, "cali1")), PeerElsewhere(Link(3, "veth2")),
                    PeerElsewhere(Link(4, "veth3")), Kind(Link(5, "veth4"), "veth"),
                    Link(6, "eth0")},
                   {Addr(3, "fe80::ecee:eeff:feee:eeee", 64, false, RT_SCOPE_LINK),
                    Addr(4, "10.44.0.1", 24), Addr(6, "192.0.2.5", 24)}, {6}),
             {{u"10.44.0.0/24", u"veth3", {"veth3"}, CT::Unmanaged, IS::No, {"10.44.0.0/24"}},
              {u"Unidentified network (veth4)", u"veth4", {"veth4"}, CT::Unknown, IS::No},
              {u"192.0.2.0/24", u"eth0", {"eth0"}, CT::Unmanaged, IS::Yes, {"192.0.2.0/24"}}}},
        Case{"no address of its own: unidentified, one network per interface; "
             "only link-local addresses: ad hoc; none at all: unknown",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Addr(2, "fe80::1", 64, false, RT_SCOPE_LINK)}),
             {{u"Unidentified network (eth0)", u"eth0", {"eth0"}, CT::AdHoc, IS::No},
              {u"Unidentified network (eth1)", u"eth1", {"eth1"}, CT::Unknown, IS::No}}},
        Case{"no address yet, but IPv6 makes it a link-local one: ad hoc from the start",
             State({[] {
                     // This flag has no wrapper, so a lambda sets it in place. It is the only
                     // difference from a link without addresses, which the case before expects as
                     // CT::Unknown instead of CT::AdHoc.
                     LinkRecord link = Link(2, "eth0");
                     link.linkLocalComing = true;
                     return link;
                   }()},
                   {}),
             {{u"Unidentified network (eth0)", u"eth0", {"eth0"}, CT::AdHoc, IS::No}}},
        Case{"an IPv4 link-local address and an IPv6 one: ad hoc",
             State({Link(2, "eth0")},
                   {Addr(2, "169.254.3.4", 16), Addr(2, "fe80::1", 64, false, RT_SCOPE_LINK)}),
             {{u"169.254.0.0/16", u"eth0", {"eth0"}, CT::AdHoc, IS::No, {"169.254.0.0/16"}}}},
        Case{"link-local addresses with a finite lifetime: still ad hoc",
             State({Link(2, "eth0")},
                   {Addr(2, "169.254.3.4", 16, true),
                    Addr(2, "fe80::1", 64, true, RT_SCOPE_LINK)}),
             {{u"169.254.0.0/16", u"eth0", {"eth0"}, CT::AdHoc, IS::No, {"169.254.0.0/16"}}}},
        Case{"public 169.x addresses beside 169.254/16 are not link-local: unmanaged",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Addr(2, "169.1.2.3", 16), Addr(3, "169.255.1.2", 16)}),
             {{u"169.1.0.0/16", u"eth0", {"eth0"}, CT::Unmanaged, IS::No, {"169.1.0.0/16"}},
              {u"169.255.0.0/16", u"eth1", {"eth1"}, CT::Unmanaged, IS::No, {"169.255.0.0/16"}}}},
        Case{"any address with a finite lifetime: managed",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Addr(2, "10.0.0.1", 24), Addr(3, "10.0.0.2", 24),
                    Addr(3, "2001:db8::2", 64, true)}),
             {{u"10.0.0.0/24", u"eth0,eth1", {"eth0", "eth1"}, CT::Managed, IS::No,
               {"10.0.0.0/24", "2001:db8::/64"}}}},
        Case{"down, without carrier and loopback interfaces are no network",
             State({Link(1, "lo", kUp | IFF_LOOPBACK), Link(2, "down0", IFF_LOWER_UP),
                    Link(3, "nocarrier0", IFF_UP), Link(4, "eth0")},
                   {Addr(1, "127.0.0.1", 8), Addr(2, "10.2.0.1", 24), Addr(3, "10.3.0.1", 24),
                    Addr(4, "10.4.0.1", 24)},
                   {1, 2, 3}),
             {{u"10.4.0.0/24", u"eth0", {"eth0"}, CT::Unmanaged, IS::No, {"10.4.0.0/24"}}}},
        Case{"routes that could not be read: internet unknown",
             State({Link(2, "eth0")}, {Addr(2, "10.0.0.1", 24)}, {}, false),
             {{u"10.0.0.0/24", u"eth0", {"eth0"}, CT::Unmanaged, IS::Unknown, {"10.0.0.0/24"}}}},
        Case{"nothing up: no networks", State({Link(1, "lo", kUp | IFF_LOOPBACK)}, {}), {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The port cali1 has no address at all, so by default only eth0 is reported. Passing true as the
// third argument brings it back as an unidentified network.
TEST(BuildNetworks, ListsContainerPortsOnlyWhenAsked) {
  FakeDevices devices;
  // Both calls get the same unchanged snapshot, so only the third argument can explain the
  // different counts.
  const RtnlSnapshot state =
      State({PeerElsewhere(Link(2, "cali1")), Link(3, "eth0")}, {Addr(3, "192.0.2.5", 24)});
  EXPECT_EQ(BuildNetworks(state, devices).size(), 1u);
  const auto all = BuildNetworks(state, devices, true);
  // An assertion that ends the test, because the next line reads an element that would not exist
  // in an empty result.
  ASSERT_EQ(all.size(), 2u);
  // It comes first because its index 2 is lower than the 3 of eth0.
  EXPECT_EQ(all[0].name, u"Unidentified network (cali1)");
}

// With flags 0, down0 is neither up nor with carrier, so it joins no network and must not be
// queried. The exact count of 1 also means that eth0 is asked about once and not again.
TEST(BuildNetworks, AsksTheDevicesOnlyAboutMembers) {
  FakeDevices devices;
  RtnlSnapshot state = State({Link(2, "eth0"), Link(3, "down0", 0)}, {});
  // The result is dropped on purpose; the counter in the fake is what the test looks at.
  BuildNetworks(state, devices);
  EXPECT_EQ(devices.queries, 1);
}

TEST(BuildNetworks, NamesInUtf8BecomeUtf16) {
  FakeDevices devices;
  // The bytes C3 A4 are one character in UTF-8 and must become the single UTF-16 unit U+00E4, both
  // in the name and in the comment. The hex escape ends at the "t" because that is no hex digit; a
  // following digit or a letter from a to f would be read as part of it.
  const auto results = BuildNetworks(State({Link(2, "n\xc3\xa4t0")}, {}), devices);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].name, u"Unidentified network (n\u00e4t0)");
  EXPECT_EQ(results[0].comment, u"n\u00e4t0");
  // Both optional fields must stay absent. Make does not set them either, so the table cases build
  // their expected results the same way.
  EXPECT_FALSE(results[0].context.has_value());
  EXPECT_FALSE(results[0].queryString.has_value());
}

}  // namespace
