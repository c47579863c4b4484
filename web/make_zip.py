#!/usr/bin/python3
"""Packs files into a zip that the same files always give alike: members in
name order, each dated at the version's release, with no owner, access or
change time (which other zip writers take from the file system).

usage: make_zip.py ZIP BASE_DIR MEMBER...
"""
import sys
import zipfile

RELEASE = (2025, 1, 1, 0, 0, 0)


def main():
    zip_path, base, members = sys.argv[1], sys.argv[2], sorted(sys.argv[3:])
    with zipfile.ZipFile(zip_path, 'w') as archive:
        for member in members:
            info = zipfile.ZipInfo(member, RELEASE)
            info.external_attr = 0o100644 << 16
            info.create_system = 3  # Unix, for the mode above
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(f'{base}/{member}', 'rb') as file:
                archive.writestr(info, file.read(), compresslevel=9)


if __name__ == '__main__':
    main()
