"""Opens a DXF file with ezdxf and audits it: exit status 0 only when the
file loads and the audit finds nothing to report or repair."""
import sys

import ezdxf
from ezdxf import recover

path = sys.argv[1]
try:
    doc = ezdxf.readfile(path)
except Exception as error:  # the strict loader refused the file
    print("load failed:", error)
    sys.exit(1)
auditor = doc.audit()
for entry in auditor.errors:
    print("error:", entry.message)
for entry in auditor.fixes:
    print("fix:", entry.message)
faces = len(doc.modelspace().query("3DFACE"))
print("faces", faces)
try:
    _, recovered = recover.readfile(path)
    for entry in recovered.fixes:
        print("recover fix:", entry.message)
    problems = len(recovered.fixes)
except Exception as error:
    print("recover failed:", error)
    problems = 1
sys.exit(1 if auditor.has_errors or auditor.has_fixes or problems else 0)
