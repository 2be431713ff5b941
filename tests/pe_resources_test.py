#!/usr/bin/env python3
"""Reads the version resource and the application manifest back from a
built tamsel.exe or tamsel-list.exe and checks what they say.

    pe_resources_test.py EXE VERSION [NAME]

EXE is the PE file, VERSION the project's version (such as 1.0.0), NAME the
program's name, which its resources carry (tamsel when not given). Exits 0
when both resources are there and right, 1 with a "FAIL:" line for each
finding otherwise, 2 on a usage error. Only the standard library is used:
the PE headers, the section table and the resource directory are parsed
here, as the Windows loader and Explorer read them.
"""

import struct
import sys
import xml.etree.ElementTree as ET

RT_VERSION = 16
RT_MANIFEST = 24

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT_V1 = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

# The supportedOS ids of Windows Vista, 7, 8, 8.1 and 10 (also 11).
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


class BadFile(Exception):
    pass


def unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise BadFile(f"read of {size} bytes at {offset:#x} is past the end ({len(data):#x})")
    return struct.unpack_from(fmt, data, offset)


class PE:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise BadFile("no MZ header")
        (lfanew,) = unpack("<I", data, 0x3C)
        if data[lfanew:lfanew + 4] != b"PE\0\0":
            raise BadFile("no PE signature")
        coff = lfanew + 4
        _machine, sections, _, _, _, optional_size, _ = unpack("<HHIIIHH", data, coff)
        optional = coff + 20
        (magic,) = unpack("<H", data, optional)
        if magic == 0x10B:
            directories = optional + 96
        elif magic == 0x20B:
            directories = optional + 112
        else:
            raise BadFile(f"unknown optional header magic {magic:#x}")
        (count,) = unpack("<I", data, directories - 4)
        self.resource_rva, self.resource_size = (0, 0)
        if count > 2:
            self.resource_rva, self.resource_size = unpack("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            entry = table + 40 * i
            name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, vaddr, raw_size, raw_ptr = unpack("<IIII", data, entry + 8)
            self.sections.append((name, vaddr, max(vsize, raw_size), raw_ptr, raw_size))

    def offset(self, rva):
        for _name, vaddr, vsize, raw_ptr, raw_size in self.sections:
            if vaddr <= rva < vaddr + vsize:
                if rva - vaddr >= raw_size:
                    raise BadFile(f"RVA {rva:#x} lies in uninitialised data")
                return raw_ptr + rva - vaddr
        raise BadFile(f"RVA {rva:#x} is in no section")

    def resources(self):
        """Every resource as {(type, name, language): bytes}, numeric ids
        as ints and named ones as strings."""
        if self.resource_rva == 0:
            return {}
        base = self.offset(self.resource_rva)
        found = {}

        def name_of(field):
            if field & 0x80000000:
                at = base + (field & 0x7FFFFFFF)
                (length,) = unpack("<H", self.data, at)
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return field

        def walk(offset, path, depth):
            if depth > 3:
                raise BadFile("resource directory nested too deep")
            named, numbered = unpack("<HH", self.data, base + offset + 12)
            for i in range(named + numbered):
                name, target = unpack("<II", self.data, base + offset + 16 + 8 * i)
                here = path + (name_of(name),)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, here, depth + 1)
                else:
                    rva, size, _codepage, _ = unpack("<IIII", self.data, base + target)
                    start = self.offset(rva)
                    if start + size > len(self.data):
                        raise BadFile(f"resource {here} runs past the end of the file")
                    found[here] = self.data[start:start + size]

        walk(0, (), 1)
        return found


def version_blocks(data, offset, end):
    """The children of a VS_VERSIONINFO-style block list: (key, value, children)."""
    blocks = []
    while offset + 6 <= end:
        length, value_length, kind = unpack("<HHH", data, offset)
        if length == 0:
            break
        block_end = min(offset + length, end)
        key_start = offset + 6
        key_end = key_start
        while key_end + 1 < block_end and data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[key_start:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        if kind == 1:  # text: value_length counts UTF-16 units
            raw = data[value_start:value_start + 2 * value_length]
            value = raw.decode("utf-16-le").rstrip("\0")
            value_end = value_start + 2 * value_length
        else:
            value = data[value_start:value_start + value_length]
            value_end = value_start + value_length
        children_start = (value_end + 3) & ~3
        children = version_blocks(data, children_start, block_end)
        blocks.append((key, value, children))
        offset = (block_end + 3) & ~3
    return blocks


def check_version(blob, version, name, fail):
    top = version_blocks(blob, 0, len(blob))
    if not top or top[0][0] != "VS_VERSION_INFO":
        fail("RT_VERSION does not hold a VS_VERSION_INFO block")
        return
    _key, fixed, children = top[0]
    if len(fixed) < 52 or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        fail("VS_VERSION_INFO has no VS_FIXEDFILEINFO")
    else:
        parts = [int(p) for p in version.split(".")] + [0] * 4
        want = ((parts[0] << 16 | parts[1]), (parts[2] << 16 | parts[3]))
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
        if (file_ms, file_ls) != want:
            fail(f"fixed file version {file_ms >> 16}.{file_ms & 0xFFFF}."
                 f"{file_ls >> 16}.{file_ls & 0xFFFF}, not {version}")
        if (product_ms, product_ls) != want:
            fail(f"fixed product version {product_ms >> 16}.{product_ms & 0xFFFF}."
                 f"{product_ls >> 16}.{product_ls & 0xFFFF}, not {version}")
        (file_type,) = struct.unpack_from("<I", fixed, 36)
        if file_type != 1:  # VFT_APP
            fail(f"file type {file_type}, not an application (1)")

    strings = {}
    for key, _value, tables in children:
        if key == "StringFileInfo":
            for _lang, _v, entries in tables:
                for entry_key, value, _ in entries:
                    strings[entry_key] = value
    want = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "tamsel",
        "OriginalFilename": f"{name}.exe",
        "InternalName": name,
    }
    for key, value in want.items():
        if key not in strings:
            fail(f"version resource has no {key}")
        elif strings[key] != value:
            fail(f"{key} is {strings[key]!r}, not {value!r}")
    if not strings.get("FileDescription", "").strip():
        fail("version resource has no FileDescription")
    return strings


def check_manifest(blob, version, name, fail):
    try:
        root = ET.fromstring(blob)
    except ET.ParseError as e:
        fail(f"the manifest is not well-formed XML: {e}")
        return
    if root.tag != f"{{{ASM_V1}}}assembly":
        fail(f"the manifest's root is {root.tag}, not an asm.v1 assembly")
    identity = root.find(f"{{{ASM_V1}}}assemblyIdentity")
    dotted = ".".join((version.split(".") + ["0"] * 4)[:4])
    if identity is None or identity.get("version") != dotted:
        fail(f"the manifest's assemblyIdentity version is not {dotted}")
    if identity is not None and identity.get("name") != name:
        fail(f"the manifest's assemblyIdentity name is {identity.get('name')!r}, not {name!r}")

    levels = root.findall(f".//{{{ASM_V3}}}trustInfo/{{{ASM_V3}}}security/"
                          f"{{{ASM_V3}}}requestedPrivileges/{{{ASM_V3}}}requestedExecutionLevel")
    if len(levels) != 1:
        fail(f"{len(levels)} requestedExecutionLevel elements, not one")
    elif levels[0].get("level") != "asInvoker":
        fail(f"requestedExecutionLevel is {levels[0].get('level')!r}, not asInvoker")
    elif levels[0].get("uiAccess", "false") != "false":
        fail("requestedExecutionLevel asks for uiAccess")

    paths = root.findall(f".//{{{ASM_V3}}}windowsSettings/{{{SETTINGS_2016}}}longPathAware")
    if len(paths) != 1 or (paths[0].text or "").strip().lower() != "true":
        fail("longPathAware is not true in the 2016 WindowsSettings namespace")

    ids = [e.get("Id", "").lower() for e in
           root.findall(f".//{{{COMPAT_V1}}}compatibility/{{{COMPAT_V1}}}application/"
                        f"{{{COMPAT_V1}}}supportedOS")]
    for guid, system in SUPPORTED_OS.items():
        if guid not in ids:
            fail(f"supportedOS lacks {system} {guid}")
    for guid in ids:
        if guid not in SUPPORTED_OS:
            fail(f"supportedOS names an unknown system {guid}")


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    path, version = argv[1], argv[2]
    name = argv[3] if len(argv) == 4 else "tamsel"
    failures = []

    def fail(message):
        failures.append(message)
        print(f"FAIL: {message}")

    try:
        with open(path, "rb") as f:
            pe = PE(f.read())
        resources = pe.resources()
    except (OSError, BadFile) as e:
        fail(f"{path}: {e}")
        return 1

    def one(kind, label):
        blobs = [blob for (t, name, _lang), blob in
                 ((k, v) for k, v in resources.items() if len(k) == 3)
                 if t == kind and name == 1]
        if not blobs:
            fail(f"no {label} resource with id 1")
            return None
        if len(blobs) > 1:
            fail(f"{len(blobs)} {label} resources with id 1")
        return blobs[0]

    blob = one(RT_VERSION, "RT_VERSION")
    if blob is not None:
        strings = check_version(blob, version, name, fail)
        if strings:
            for key in sorted(strings):
                print(f"version: {key} = {strings[key]}")
    blob = one(RT_MANIFEST, "RT_MANIFEST")
    if blob is not None:
        check_manifest(blob, version, name, fail)
    if failures:
        print(f"{path}: {len(failures)} finding(s)")
        return 1
    print(f"{path}: version resource and manifest are as built")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
