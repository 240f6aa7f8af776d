#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The benchmarks' answer server: an HTTP 204 to every request, at once, on
# one event loop (so that a hundred checks at the same moment are answered
# together). Prints "ready" once it listens on ADDRESS:PORT.
import asyncio
import sys


async def answer(reader, writer):
    try:
        await reader.readuntil(b"\r\n\r\n")
        writer.write(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        await writer.drain()
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
        pass
    writer.close()


async def main(address, port):
    server = await asyncio.start_server(answer, address, port, backlog=1024)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main(sys.argv[1], int(sys.argv[2])))
