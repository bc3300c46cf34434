#!/usr/bin/env python3
"""Reference for the Mailsonde benchmark: logs in with poplib and fetches one message.

Prints: seconds for RETR, octets of the message as received (CR LF counted), peak RSS in KiB.
"""
import poplib
import resource
import sys
import time

# poplib refuses lines over 2 KiB by default; the benchmark's messages carry far longer ones.
poplib._MAXLINE = 1 << 31

host, port, user, password, number = sys.argv[1:6]
pop = poplib.POP3(host, int(port), timeout=120)
pop.user(user)
pop.pass_(password)
start = time.perf_counter()
response, lines, octets = pop.retr(int(number))
seconds = time.perf_counter() - start
size = sum(len(line) + 2 for line in lines)
pop.quit()
print(f"{seconds:.3f} {size} {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}")
