"""The benchmark's inputs: one seeded set of entries, written out as loose
files, as an archive of the tool's kind, as an uncompressed tar and as a
stored zip, so that every extractor unpacks the very same bytes."""

import mmap
import os
import random
import string
import subprocess

# The DOS image of the archive ends at 0x20 (one page, 0x20 bytes in it).
PAGES = 1
LAST_PAGE = 0x20
NAME_CHARS = string.ascii_uppercase + string.digits


def unique_names(rng, count):
    """Returns `count` distinct random 8.3 names."""
    names, seen = [], set()
    while len(names) < count:
        base = "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 8)))
        name = base + "." + "".join(rng.choice(NAME_CHARS) for _ in range(3))
        if name not in seen:
            seen.add(name)
            names.append(name)
    return names


class Workload:
    def __init__(self, label, count, smallest, largest, seed):
        self.label = label
        rng = random.Random(seed)
        names = set()
        self.entries = []
        while len(self.entries) < count:
            base = "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 8)))
            name = base + "." + "".join(rng.choice(NAME_CHARS) for _ in range(3))
            if name in names:
                continue
            names.add(name)
            size = rng.randint(smallest, largest)
            self.entries.append((name, rng.randbytes(size)))

    def data_bytes(self):
        return sum(len(data) for _, data in self.entries)


def dos_end():
    return (PAGES * 512 + LAST_PAGE - 512) & 0xFFFF


def head_bytes(names, sizes):
    """Returns the DOS image, the name list and the record table."""
    head = bytearray(dos_end() + 4)
    head[0:2] = b"MZ"
    head[2:4] = LAST_PAGE.to_bytes(2, "little")
    head[4:6] = PAGES.to_bytes(2, "little")
    for name in names:
        head += name.encode("ascii") + b"\0"
    head += b"\0"
    for size in sizes:
        head += b"\xee\xee" + size.to_bytes(2, "little") + b"\xee\xee"
    return bytes(head)


def long_head_bytes(count):
    """Returns an archive of `count` names (two letters each, the first an
    absolute name that the tool refuses at once) and as many records, of
    entries of size 0: a head that is the whole file, and an archive whose
    pass ends at its first entry. The first data start wraps modulo 65536
    as the format has it; no data is read."""
    names = ["/X"] + [chr(65 + i % 26) + chr(65 + i // 26 % 26) for i in range(1, count)]
    return head_bytes(names, [0] * count)


def archive_bytes(entries):
    """Returns the archive of `entries`. Raises ValueError when the first data
    start would reach 64 KiB, where the format reduces it modulo 65536 and
    the entries' bytes would no longer follow the records."""
    for name, data in entries:
        if len(data) > 0xFFFF:
            raise ValueError(f"entry {name} holds {len(data)} bytes, over 65535")
    head = head_bytes([name for name, _ in entries], [len(data) for _, data in entries])
    if len(head) >= 0x10000:
        raise ValueError(
            f"names and records end at {len(head):#x}, at or past 64 KiB: "
            "the first data start would wrap; use fewer or shorter names")
    return head + b"".join(data for _, data in entries)


def write_all(work, root, build):
    """Writes the loose files into ROOT/src and the three containers into
    ROOT; returns {kind: path}. Checks the archive against the project's
    own writer when `build` holds one."""
    src = os.path.join(root, "src")
    os.makedirs(src)
    for name, data in work.entries:
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    names = [name for name, _ in work.entries]
    paths = {kind: os.path.join(root, work.label + ext)
             for kind, ext in (("archive", ".exe"), ("tar", ".tar"), ("zip", ".zip"))}

    image = archive_bytes(work.entries)
    with open(paths["archive"], "wb") as f:
        f.write(image)
    mkarchive = os.path.join(build, "mkarchive")
    if os.access(mkarchive, os.X_OK):
        manifest = os.path.join(root, "manifest")
        with open(manifest, "w") as f:
            f.writelines(f"{n}\t{os.path.join(src, n)}\n" for n in names)
        theirs = os.path.join(root, "mkarchive.exe")
        subprocess.run([mkarchive, theirs, manifest], check=True)
        with open(theirs, "rb") as f:
            if f.read() != image:
                raise SystemExit("bench: the archive differs from build/mkarchive's")

    # Relative member names, no directories: each tool writes the same files.
    subprocess.run(["tar", "-cf", paths["tar"], "--"] + names, cwd=src, check=True)
    subprocess.run(["zip", "-0", "-q", paths["zip"]] + names, cwd=src, check=True)
    return paths


class BigArchive:
    """An archive too large to build in memory, written straight to disk:
    `count` entries of `size` bytes each. With over 10,922 entries the
    records alone pass 64 KiB, so the first data start, taken modulo 65536,
    falls inside the head, and the first entries' bytes are head bytes, as
    the format has it. The rest of the file repeats one seeded block whose
    length is no multiple of the entry size, so that no two neighbouring
    entries hold the same bytes. The expected files are slices of the
    archive itself: `entries` holds (name, memoryview) pairs over a mapping
    of the file; call close() when done."""

    POOL = (8 << 20) + 4093

    def __init__(self, label, path, count, size, seed):
        self.label = label
        self.path = path
        rng = random.Random(seed)
        names = unique_names(rng, count)
        head = head_bytes(names, [size] * count)
        self.data_start = len(head) & 0xFFFF
        length = max(len(head), self.data_start + count * size)
        pool = rng.randbytes(self.POOL)
        with open(path, "wb") as f:
            f.write(head)
            at = len(head)
            while at < length:
                piece = pool[at % self.POOL:][:length - at]
                f.write(piece)
                at += len(piece)
        self._file = open(path, "rb")
        self._map = mmap.mmap(self._file.fileno(), 0, prot=mmap.PROT_READ)
        view = memoryview(self._map)
        self.entries = [(name, view[self.data_start + i * size:][:size])
                        for i, name in enumerate(names)]
        self._view = view
        self.size = length

    def data_bytes(self):
        return sum(len(data) for _, data in self.entries)

    def close(self):
        for _, data in self.entries:
            data.release()
        self.entries = []
        self._view.release()
        self._map.close()
        self._file.close()
