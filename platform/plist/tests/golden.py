#!/usr/bin/env python3
"""Reference vectors from Python's plistlib for the plist tests.

  golden.py emit DIR   writes <case>.plistlib.bin and <case>.plistlib.xml
  golden.py check DIR  loads every <case>.ours.{bin,xml}, compares it with the case,
                       and writes what it loaded back as <case>.back.{bin,xml}

The cases must match golden_cases.hpp.
"""
import os
import plistlib
import sys
from datetime import datetime

CASES = {
    "integers": [0, 1, 255, 256, 65535, 65536, 4294967295, 4294967296,
                 9223372036854775807, 9223372036854775808, 18446744073709551615,
                 -1, -255, -9223372036854775808],
    "reals": [0.0, 0.5, -1.25, 1e300, 3.141592653589793, 1e-300],
    "booleans": [True, False],
    "strings": ["", "ascii", "caf\u00e9", "\u65e5\u672c\u8a9e", "emoji \U0001F600", "<&> escapes",
                "tab\tnewline\n"],
    "data": [b"", b"\x00\x01\x02\xff", bytes(range(256)) * 2],
    "dates": [datetime(2001, 1, 1), datetime(1970, 1, 1), datetime(2024, 2, 29, 12, 34, 56),
              datetime(1900, 1, 1)],
    "nested": {
        "DeviceList": [{"DeviceID": 3, "Properties": {"ConnectionType": "USB",
                                                      "SerialNumber": "00008030-001A"}}],
        "Empty": {},
        "EmptyArray": [],
        "Deep": [[[["x"]]]],
    },
    "unicode_keys": {"\u043a\u043b\u044e\u0447": "\u0437\u043d\u0430\u0447\u0435\u043d\u0438\u0435",
                     "\U0001F600": 1},
    "large": {"items": [{"i": i, "s": "item%d" % i} for i in range(300)]},
    "uids": [plistlib.UID(0), plistlib.UID(1), plistlib.UID(255), plistlib.UID(256),
             plistlib.UID(70000), plistlib.UID(2**32)],
}
BINARY_ONLY = {"uids"}
FORMATS = {"bin": plistlib.FMT_BINARY, "xml": plistlib.FMT_XML}


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def formats(name):
    return ["bin"] if name in BINARY_ONLY else ["bin", "xml"]


def emit(folder):
    for name, value in CASES.items():
        for ext in formats(name):
            with open(os.path.join(folder, f"{name}.plistlib.{ext}"), "wb") as f:
                f.write(plistlib.dumps(value, fmt=FORMATS[ext], sort_keys=False))


def check(folder):
    failures = checked = 0
    for name, value in CASES.items():
        for ext in formats(name):
            path = os.path.join(folder, f"{name}.ours.{ext}")
            if not os.path.exists(path):
                continue
            checked += 1
            try:
                with open(path, "rb") as f:
                    loaded = plistlib.loads(f.read())
            except Exception as e:  # noqa: BLE001 - any failure is a test failure
                print(f"FAIL {name}.{ext}: plistlib cannot read it: {e!r}")
                failures += 1
                continue
            if not same(loaded, value):
                print(f"FAIL {name}.{ext}: got {loaded!r}")
                failures += 1
                continue
            with open(os.path.join(folder, f"{name}.back.{ext}"), "wb") as f:
                f.write(plistlib.dumps(loaded, fmt=FORMATS[ext], sort_keys=False))
    print(f"checked {checked}, failed {failures}")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    command, folder = sys.argv[1], sys.argv[2]
    if command == "emit":
        emit(folder)
        sys.exit(0)
    sys.exit(check(folder))
