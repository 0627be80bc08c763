#!/usr/bin/env python3
"""Writes namespaced.xlsx: a workbook whose SpreadsheetML elements all carry the prefix "x:"
(as some generators write them: <x:worksheet>, <x:c>), with a shared text, an inline text, a
number, a date of the built-in East-Asian format 56, a boolean and an error. Run it from this
folder to make the file again."""
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"

parts = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '</Types>',
    "_rels/.rels":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{PKG}">'
        f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/_rels/workbook.xml.rels":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{PKG}">'
        f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
        f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/></Relationships>',
    "xl/workbook.xml":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<x:workbook xmlns:x="{MAIN}" xmlns:r="{REL}">'
        '<x:workbookPr/><x:sheets><x:sheet name="库存" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>',
    "xl/sharedStrings.xml":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<x:sst xmlns:x="{MAIN}" count="4" uniqueCount="4">'
        '<x:si><x:t>编号</x:t></x:si><x:si><x:t>名称</x:t></x:si><x:si><x:t>日期</x:t></x:si>'
        '<x:si><x:r><x:t>螺</x:t></x:r><x:r><x:t>丝</x:t></x:r></x:si></x:sst>',
    "xl/styles.xml":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<x:styleSheet xmlns:x="{MAIN}">'
        '<x:cellXfs count="2"><x:xf numFmtId="0"/><x:xf numFmtId="56"/></x:cellXfs></x:styleSheet>',
    "xl/worksheets/sheet1.xml":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<x:worksheet xmlns:x="{MAIN}">'
        '<x:dimension ref="A1:E2"/><x:sheetData>'
        '<x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c r="B1" t="s"><x:v>1</x:v></x:c>'
        '<x:c r="C1" t="s"><x:v>2</x:v></x:c><x:c r="D1" t="inlineStr"><x:is><x:t>启用</x:t></x:is></x:c>'
        '<x:c r="E1" t="inlineStr"><x:is><x:t>备注</x:t></x:is></x:c></x:row>'
        '<x:row r="2"><x:c r="A2"><x:v>1234567.5</x:v></x:c><x:c r="B2" t="s"><x:v>3</x:v></x:c>'
        '<x:c r="C2" s="1"><x:v>37438</x:v></x:c><x:c r="D2" t="b"><x:v>1</x:v></x:c>'
        '<x:c r="E2" t="e"><x:v>#N/A</x:v></x:c></x:row>'
        '</x:sheetData></x:worksheet>',
}

out = sys.argv[1] if len(sys.argv) > 1 else "namespaced.xlsx"
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 5, 0, 0, 0)), text.encode("utf-8"))
