#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A stand-in for systemd-resolved's ResolveHostname on the bus given by
# DBUS_SYSTEM_BUS_ADDRESS: answers the check host per interface index as
# told (--answer IFINDEX=ADDRESS, repeatable; --fail IFINDEX=ERROR-NAME),
# and prints each question it got ("IFINDEX NAME FAMILY") to stdout.
import argparse
import socket
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class Resolver(dbus.service.Object):
    def __init__(self, bus, answers, failures):
        super().__init__(bus, "/org/freedesktop/resolve1")
        self.answers = answers
        self.failures = failures

    @dbus.service.method("org.freedesktop.resolve1.Manager", in_signature="isit",
                         out_signature="a(iiay)st")
    def ResolveHostname(self, ifindex, name, family, flags):
        print(f"{ifindex} {name} {family}", flush=True)
        if ifindex in self.failures:
            raise dbus.exceptions.DBusException("no answer", name=self.failures[ifindex])
        address = self.answers.get(ifindex)
        if address is None:
            raise dbus.exceptions.DBusException("no such name",
                                                name="org.freedesktop.resolve1.DnsError.NXDOMAIN")
        packed = socket.inet_pton(socket.AF_INET6 if ":" in address else socket.AF_INET, address)
        af = socket.AF_INET6 if ":" in address else socket.AF_INET
        return ([(ifindex, af, dbus.ByteArray(packed))], name, dbus.UInt64(0))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", action="append", default=[])
    parser.add_argument("--fail", action="append", default=[])
    args = parser.parse_args()
    answers = {int(k): v for k, v in (a.split("=", 1) for a in args.answer)}
    failures = {int(k): v for k, v in (a.split("=", 1) for a in args.fail)}
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName("org.freedesktop.resolve1", bus)
    Resolver(bus, answers, failures)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
