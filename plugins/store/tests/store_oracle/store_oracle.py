#!/usr/bin/python3
"""Second implementation of the store's row MAC, device-key cipher, device key and device
identifier, written from their description, and compared with the store's own driver.

Row MAC: SHA-256 over the checksum key followed by every stored value of a TOKENS row but
the MAC, in column order: an INTEGER as its 32-bit value in four bytes, least significant
first; TEXT and BLOB as their bytes, or one zero byte when empty (SQL NULL reads back as
empty); NULL as one zero byte.
Device-key cipher: AES-CBC with PKCS #7 padding under the given key and vector.
Device key: h = SHA-256(entry || h) over the disk identity entries in order, from an empty h.
Device identifier: the first 20 lower-case hexadecimal digits of SHA-1 over the computer
name, the user's identity and the fixed text "ZelTavolixDeviceId".

Usage: store_oracle.py --driver PATH
"""

import argparse
import os
import sqlite3
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

TOKENS = [
    ("SERIALNUMBER", "TEXT"), ("SEED", "BLOB"), ("INTERVAL", "INTEGER"), ("DIGITS", "INTEGER"),
    ("PINREQUIRED", "INTEGER"), ("URL", "TEXT"), ("USERID", "TEXT"), ("FIRSTNAME", "TEXT"),
    ("LASTNAME", "TEXT"), ("LABEL", "TEXT"), ("DEATHDATE", "TEXT"), ("ALGORITHM", "INTEGER"),
    ("EVENTCOUNT", "INTEGER"), ("FOBSTYLE", "INTEGER"), ("ICONDATA", "BLOB"), ("ICONTYPE", "INTEGER"),
    ("BIRTHDATE", "TEXT"), ("EXTENDEDATTS", "TEXT"), ("APPDERIVEDSEED", "INTEGER"),
    ("TIMEDERIVEDSEED", "INTEGER"), ("MODE", "INTEGER"), ("FORMFACTOR", "INTEGER"),
    ("CRYPTOCHECKSUM", "BLOB"), ("MAC", "BLOB"),
]
DEVICE_ID_TEXT = b"ZelTavolixDeviceId"


def digest(algorithm, data):
    h = hashes.Hash(algorithm)
    h.update(data)
    return h.finalize()


def run(driver, *args, env=None):
    done = subprocess.run([driver, *args], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"driver {' '.join(args)} failed: {done.stderr}")
    return done.stdout.splitlines()


def row_bytes(row):
    out = b""
    for (name, kind), value in zip(TOKENS[:-1], row[:-1]):
        if kind == "INTEGER":
            out += ((value or 0) & 0xFFFFFFFF).to_bytes(4, "little")
        elif value is None or len(value) == 0:
            out += b"\0"
        else:
            out += bytes(value)
    return out


def check_rows(driver, folder):
    path = os.path.join(folder, "rows.db")
    key = None
    for line in run(driver, "rows", path):
        if line.startswith("key "):
            key = bytes.fromhex(line.split()[1])
    assert key is not None, "no key"
    db = sqlite3.connect(path)
    db.text_factory = bytes
    (schema,) = db.execute("SELECT sql FROM sqlite_master WHERE name = 'TOKENS'").fetchone()
    expected = "CREATE TABLE TOKENS (" + ", ".join(
        name + " " + kind + (" PRIMARY KEY" if i == 0 else "") for i, (name, kind) in enumerate(TOKENS)) + ")"
    assert schema.decode() == expected, schema
    count = 0
    for row in db.execute("SELECT * FROM TOKENS"):
        mac = digest(hashes.SHA256(), key + row_bytes(row))
        assert bytes(row[-1]) == mac, f"row {row[0]!r}: MAC {bytes(row[-1]).hex()} expected {mac.hex()}"
        for column in (10, 16):  # the two dates: no date, or MM/DD/YYYY
            date = row[column]
            assert date is None or (len(date) == 10 and date[2:3] == b"/" and date[5:6] == b"/"), date
        count += 1
    assert count == 40, count
    return count


def check_cipher(driver):
    count = 0
    for line in run(driver, "cipher"):
        _, iv, key, clear, sealed = line.split()
        iv, key = bytes.fromhex(iv), bytes.fromhex(key)
        clear = b"" if clear == "-" else bytes.fromhex(clear)
        padder = padding.PKCS7(128).padder()
        padded = padder.update(clear) + padder.finalize()
        encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        assert (encryptor.update(padded) + encryptor.finalize()).hex() == sealed, line
        count += 1
    assert count == 200, count
    return count


def fake_machine(folder, disk):
    os.makedirs(os.path.join(folder, "etc"))
    os.makedirs(os.path.join(folder, "proc/sys/kernel"))
    with open(os.path.join(folder, "etc/machine-id"), "w") as f:
        f.write("0123456789abcdef0123456789abcdef\n")
    with open(os.path.join(folder, "proc/sys/kernel/hostname"), "w") as f:
        f.write("oracle-host\n")
    if disk:
        # The root file system lies on vda1, a partition of the fixed disk vda.
        os.makedirs(os.path.join(folder, "sys/devices/bus0/block/vda/device"))
        os.makedirs(os.path.join(folder, "sys/devices/bus0/block/vda/vda1"))
        with open(os.path.join(folder, "sys/devices/bus0/block/vda/size"), "w") as f:
            f.write("1000215216\n")
        with open(os.path.join(folder, "sys/devices/bus0/block/vda/vda1/partition"), "w") as f:
            f.write("1\n")
        os.makedirs(os.path.join(folder, "sys/dev/block"))
        os.symlink("../../devices/bus0/block/vda/vda1", os.path.join(folder, "sys/dev/block/254:1"))
        os.makedirs(os.path.join(folder, "proc/self"))
        with open(os.path.join(folder, "proc/self/mountinfo"), "w") as f:
            f.write("27 1 254:1 / / rw - ext4 /dev/vda1 rw\n")


def check_device(driver, folder):
    cases = [(False, ["0123456789abcdef0123456789abcdef"]), (True, [str(1000215216 * 512)])]
    for disk, identity in cases:
        root = os.path.join(folder, "disk" if disk else "container")
        fake_machine(root, disk)
        env = dict(os.environ, ZEL_MACHINE_FACTS_ROOT=root)
        lines = {line.split()[0]: line.split()[1:] for line in run(driver, "device", env=env)}
        assert lines["identity"] == identity, lines["identity"]
        h = b""
        for entry in identity:
            h = digest(hashes.SHA256(), entry.encode("latin-1") + h)
        assert lines["devicekey"] == [h.hex()], lines["devicekey"]
        host, user, device_id = lines["deviceid"]
        host, user = bytes.fromhex(host), bytes.fromhex(user)
        assert host == b"oracle-host", host
        expected = digest(hashes.SHA1(), host + user + DEVICE_ID_TEXT).hex()[:20]
        assert device_id == expected, (device_id, expected)


def make_machine_key(common):
    """The machine's data-protection key, as the setup script makes it."""
    protect = os.path.join(common, "Zel", "Protect")
    os.makedirs(protect, mode=0o755, exist_ok=True)
    key = os.path.join(protect, "Machine.key")
    fd = os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    os.write(fd, os.urandom(32))
    os.close(fd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        env_root = os.path.join(folder, "settings")
        os.environ["ZEL_SETTINGS_ROOT"] = env_root
        os.environ["ZEL_COMMON_DATA_DIR"] = os.path.join(folder, "common")
        make_machine_key(os.environ["ZEL_COMMON_DATA_DIR"])
        os.environ["XDG_DATA_HOME"] = os.path.join(folder, "data")
        rows = check_rows(args.driver, folder)
        ciphers = check_cipher(args.driver)
        check_device(args.driver, folder)
    print(f"store oracle: {rows} row MACs, {ciphers} cipher texts, 2 device keys and identifiers agree")


if __name__ == "__main__":
    main()
