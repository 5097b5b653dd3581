"""Reads a .docx file the way a word processor would (python-docx) and prints what the tests check
as JSON: the package's main content type, the document properties, the default run and paragraph
formatting and every paragraph with its formatting.

With a path argument it reads that file. Without one it reads one path a line from its standard
input and answers each with one line of JSON ({"error": ...} for a file it cannot read) until its
input ends, so that a test file pays for starting Python and loading python-docx only once."""
import json
import sys
import zipfile

import docx
from docx.oxml.ns import qn

MAIN_PART = "/word/document.xml"


def twips(length):
    return None if length is None else round(length.pt * 20)


def half_points(length):
    return None if length is None else round(length.pt * 2)


def main_content_type(path):
    with zipfile.ZipFile(path) as package:
        types = package.read("[Content_Types].xml").decode("utf-8")
    from xml.etree import ElementTree

    for override in ElementTree.fromstring(types):
        if override.get("PartName") == MAIN_PART:
            return override.get("ContentType")
    return None


def switched_on(properties, tag):
    """Whether an on/off property is present and not switched off."""
    element = properties.find(qn(tag)) if properties is not None else None
    return element is not None and element.get(qn("w:val")) not in ("0", "false", "off")


def shown_lines(paragraph):
    """The paragraph's text as a word processor lays it out: a break element starts a new line,
    while a line feed inside a text element is only white space (shown as a space)."""
    lines = [""]
    for element in paragraph._p.iter(qn("w:t"), qn("w:br")):
        if element.tag == qn("w:br"):
            lines.append("")
        else:
            lines[-1] += " ".join((element.text or "").splitlines())
    return lines


def run_info(run):
    properties = run._r.rPr
    fonts = properties.find(qn("w:rFonts")) if properties is not None else None
    return {
        "text": run.text,
        "bold": run.bold,
        "size": half_points(run.font.size),
        "color": str(run.font.color.rgb) if run.font.color and run.font.color.type is not None else None,
        "rtl": switched_on(properties, "w:rtl"),
        "fonts": dict(fonts.attrib) if fonts is not None else None,
    }


def paragraph_info(paragraph):
    properties = paragraph._p.pPr
    spacing = properties.find(qn("w:spacing")) if properties is not None else None
    alignment = properties.find(qn("w:jc")) if properties is not None else None
    return {
        "text": paragraph.text,
        "lines": shown_lines(paragraph),
        "style": paragraph.style.name,
        "alignment": alignment.get(qn("w:val")) if alignment is not None else None,
        "bidi": switched_on(properties, "w:bidi"),
        "keepNext": paragraph.paragraph_format.keep_with_next is True,
        "before": int(spacing.get(qn("w:before"))) if spacing is not None and spacing.get(qn("w:before")) else None,
        "after": int(spacing.get(qn("w:after"))) if spacing is not None and spacing.get(qn("w:after")) else None,
        "line": int(spacing.get(qn("w:line"))) if spacing is not None and spacing.get(qn("w:line")) else None,
        "runs": [run_info(run) for run in paragraph.runs],
    }


def defaults(document):
    root = document.styles.element
    run = root.find(qn("w:docDefaults") + "/" + qn("w:rPrDefault") + "/" + qn("w:rPr"))
    paragraph = root.find(qn("w:docDefaults") + "/" + qn("w:pPrDefault") + "/" + qn("w:pPr"))
    fonts = run.find(qn("w:rFonts"))
    size = run.find(qn("w:sz"))
    color = run.find(qn("w:color"))
    spacing = paragraph.find(qn("w:spacing")) if paragraph is not None else None
    return {
        "fonts": dict(fonts.attrib) if fonts is not None else None,
        "size": int(size.get(qn("w:val"))) if size is not None else None,
        "color": color.get(qn("w:val")) if color is not None else None,
        "line": int(spacing.get(qn("w:line"))) if spacing is not None else None,
    }


def reading(path):
    document = docx.Document(path)
    return {
        "contentType": main_content_type(path),
        "title": document.core_properties.title,
        "description": document.core_properties.comments,
        "sections": len(document.sections),
        "defaults": defaults(document),
        "paragraphs": [paragraph_info(p) for p in document.paragraphs],
    }


def serve():
    for line in sys.stdin:
        try:
            answer = reading(line.rstrip("\n"))
        except Exception as error:  # the test shows it; the next file is read all the same
            answer = {"error": f"{type(error).__name__}: {error}"}
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        print(json.dumps(reading(sys.argv[1])))
    else:
        serve()
