# Writes a zip with Python's own zipfile module, so that the component files of the tests do not
# come from the program's zip code: each further argument is "<entry name>=<file to store>".
#   make_zip.py <zip> [<entry>=<file> ...]
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for pair in sys.argv[2:]:
        entry, path = pair.split("=", 1)
        with open(path, "rb") as source:
            archive.writestr(entry, source.read())
