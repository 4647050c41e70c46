#!/usr/bin/env python3
"""Checks the layout of the built VarnokGameNews.exe and shows it:

  check_pe.py --objdump OBJDUMP --machine i386|x86-64 EXECUTABLE

- a console program for the given machine (PE32 for i386), with base
  relocations kept, so that another program can load it at another address;
- exactly one export, DATEMATH, ordinal 1, no decorated name (objdump -p);
- imports from system DLLs only: the GCC and C++ runtimes are linked in;
- the version resource (1.00.0001, numeric 1,0,0,1, US English) and an icon.

Prints what it finds and one line per check, then "N passed, N failed"; the
exit code is 0 only when every check passed.
"""
import argparse
import re
import struct
import subprocess
import sys

# DLLs that every Windows installation has. Anything else (libstdc++-6.dll,
# libgcc_s_*.dll, libwinpthread-1.dll) would have to ship beside the program.
SYSTEM_DLLS = {
    "kernel32.dll",
    "msvcrt.dll",
    "oleaut32.dll",
    "user32.dll",
    "advapi32.dll",
    "ntdll.dll",
}

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
US_ENGLISH = 0x0409


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(("ok     " if ok else "FAILED ") + what)


# ---------------------------------------------------------------- objdump -p


def objdump_sections(text):
    """The export table, the imported DLLs and the relocation blocks."""
    exports = []
    in_names = False
    for line in text.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_names = True
            continue
        if in_names:
            match = re.match(r"\s+\[\s*(\d+)\]\s+(\S+)", line)
            if not match:
                in_names = False
                continue
            exports.append(match.group(2))
    address_table = re.findall(r"^\s+\[\s*\d+\]\s+\+base\[\s*(\d+)\]\s+([0-9a-f]+)\s+Export RVA", text,
                               re.MULTILINE)
    dlls = re.findall(r"^\s*DLL Name: (\S+)", text, re.MULTILINE)
    relocation_blocks = re.findall(r"^Virtual Address: [0-9a-f]+ Chunk size \d+", text, re.MULTILINE)
    return exports, address_table, dlls, relocation_blocks


# ---------------------------------------------------------------- resources


class Image:
    """Just enough of a PE file to read its resources."""

    def __init__(self, data):
        self.data = data
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header : header + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", data, header + 4
        )
        optional = header + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.pe32 = magic == 0x10B
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, optional + 68)
        directories = optional + (96 if self.pe32 else 112)
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            name, virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data,
                                                                               table + 40 * index)
            self.sections.append((name.rstrip(b"\0").decode(), rva, max(virtual_size, raw_size),
                                  raw_offset))

    def offset(self, rva):
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("RVA %#x is in no section" % rva)

    def resources(self):
        """(type, name, language, bytes) for every resource."""
        if self.resource_rva == 0:
            return []
        base = self.offset(self.resource_rva)
        found = []

        def walk(directory, path):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for index in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * index)
                key = ident if not ident & 0x80000000 else "name@%#x" % (ident & 0x7FFFFFFF)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + [key])
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(rva)
                    found.append((*(path + [key]), self.data[start : start + size]))

        walk(0, [])
        return found


def version_blocks(data, offset=0, end=None):
    """The VS_VERSIONINFO tree: (key, value bytes, value type, children)."""
    end = len(data) if end is None else end
    blocks = []
    while offset + 6 <= end:
        length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end : key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6 : key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if value_type == 1 else value_length
        value = data[value_start : value_start + value_bytes]
        children_start = (value_start + value_bytes + 3) & ~3
        children = version_blocks(data, children_start, offset + length)
        blocks.append((key, value, value_type, children))
        offset = (offset + length + 3) & ~3
    return blocks


def read_version(resource):
    (root_key, fixed, _, children), = version_blocks(resource)
    info = {"key": root_key, "strings": {}, "translations": []}
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
    info["signature"] = signature
    info["file"] = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
    info["product"] = (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF)
    for key, _, _, blocks in children:
        if key == "StringFileInfo":
            for table, _, _, strings in blocks:
                for name, value, _, _ in strings:
                    info["strings"][(table, name)] = value.decode("utf-16-le").rstrip("\0")
        elif key == "VarFileInfo":
            for name, value, _, _ in blocks:
                if name == "Translation":
                    for index in range(0, len(value), 4):
                        info["translations"].append(struct.unpack_from("<HH", value, index))
    return info


# ---------------------------------------------------------------- checks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--machine", choices=("i386", "x86-64"), required=True)
    parser.add_argument("executable")
    arguments = parser.parse_args()
    checks = Checks()

    with open(arguments.executable, "rb") as file:
        image = Image(file.read())
    dump = subprocess.run([arguments.objdump, "-p", arguments.executable], check=True,
                          capture_output=True, text=True).stdout
    exports, address_table, dlls, relocation_blocks = objdump_sections(dump)

    print("== %s" % arguments.executable)
    print("   format: %s, subsystem %d, DllCharacteristics %#06x" % (
        re.search(r"file format (\S+)", dump).group(1), image.subsystem, image.dll_characteristics))
    print("   exports (objdump -p):")
    for ordinal, rva in address_table:
        print("     ordinal %s at RVA %s" % (ordinal, rva))
    for name in exports:
        print("     name %s" % name)
    print("   imports: %s" % ", ".join(dlls))

    machine = {"i386": 0x14C, "x86-64": 0x8664}[arguments.machine]
    checks.check(image.machine == machine and image.pe32 == (arguments.machine == "i386"),
                 "a %s image (%s)" % (arguments.machine, "PE32" if image.pe32 else "PE32+"))
    checks.check(image.subsystem == 3, "a console program (subsystem 3, Windows CUI)")
    checks.check(not image.characteristics & 0x0001 and len(relocation_blocks) > 0,
                 "base relocations kept (%d blocks)" % len(relocation_blocks))
    checks.check(bool(image.dll_characteristics & 0x0040), "dynamic base (ASLR) enabled")

    checks.check(exports == ["DATEMATH"], "the only exported name is DATEMATH: %s" % exports)
    checks.check([ordinal for ordinal, _ in address_table] == ["1"],
                 "exactly one export address, at ordinal 1")
    checks.check(not any("@" in name or name.startswith("_") for name in exports),
                 "no decorated export name")
    foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    checks.check(len(dlls) > 0 and not foreign, "imports only system DLLs%s" % (
        "" if not foreign else ": not %s" % ", ".join(foreign)))
    checks.check("oleaut32.dll" in {dll.lower() for dll in dlls}, "imports OLEAUT32 (the DATEMATH strings)")

    resources = image.resources()
    types = sorted({entry[0] for entry in resources if isinstance(entry[0], int)})
    print("   resource types: %s" % types)
    checks.check(RT_ICON in types and RT_GROUP_ICON in types, "an icon")
    versions = [entry for entry in resources if entry[0] == RT_VERSION]
    checks.check(len(versions) == 1, "one version resource")
    if versions:
        _, _, language, data = versions[0]
        info = read_version(data)
        print("   version resource, language %#06x:" % language)
        print("     FILEVERSION %d,%d,%d,%d  PRODUCTVERSION %d,%d,%d,%d" % (info["file"] + info["product"]))
        for (table, name), value in sorted(info["strings"].items()):
            print("     %s %s = %s" % (table, name, value))
        print("     Translation %s" % ["%#06x/%d" % pair for pair in info["translations"]])
        checks.check(language == US_ENGLISH, "version resource in US English (0x0409)")
        checks.check(info["key"] == "VS_VERSION_INFO" and info["signature"] == 0xFEEF04BD,
                     "a VS_VERSION_INFO with its fixed part")
        checks.check(info["file"] == (1, 0, 0, 1) and info["product"] == (1, 0, 0, 1),
                     "numeric file and product version 1,0,0,1")
        strings = {name: value for (table, name), value in info["strings"].items()
                   if table.lower().startswith("0409")}
        checks.check(strings.get("FileVersion") == "1.00.0001"
                     and strings.get("ProductVersion") == "1.00.0001",
                     "FileVersion and ProductVersion \"1.00.0001\" in the US English table")
        checks.check(any(language_id == US_ENGLISH for language_id, _ in info["translations"]),
                     "Translation names US English")

    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
