#!/usr/bin/env python3
"""The pictures and the page of real runs, checked by real readers.

  check_pictures.py MODE OXLAN SOURCE_DIR

runs OXLAN --svg --html on the bundled examples (veteran, lung; all five
methods) and on a generated data set whose trees reach the 39-node limit, in a
temporary folder, then checks what they wrote:

  xml       every SVG and the HTML page parse as XML; the page holds two
            figures per method, each an inline SVG; nothing refers to another
            file or the network; no text is set below 10 px
  rsvg      rsvg-convert renders every SVG at zoom 1 and 2 without a word on
            standard error, and the images are not blank
  chromium  headless Chromium loads each page, its screenshot is not blank,
            and the DOM it built holds the expected figures

and the page of a small forest (lung, oxlan forest --html): in xml, its two
figures (the importance chart, the predicted curves) inline SVGs, self-
contained, no text below 10 px; in chromium, no two of its texts overlapping;

and, for the trees that must fit a page (gbsg's method 2, flchain's method 1,
lung's method 3): in xml, each figure within the default size (9.5 x 6.5 in)
and no text under 7 pt at that size; in rsvg, the figure as PDF through
rsvg-convert (the documented conversion); in chromium, no two texts' boxes
overlapping as the browser sets them, and the page printed to PDF with each
tree whole on one page (read back with Ghostscript's text device).

Exits 0 on success, 1 on a failure, 77 (CTest's SKIP_RETURN_CODE) with the
reason printed when the mode's tool is not installed.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

SKIP = 77
SVG = "{http://www.w3.org/2000/svg}"
XHTML = "{http://www.w3.org/1999/xhtml}"
MIN_FONT_PX = 10.0

# name, arguments after the binary (paths relative to the source tree), methods run
RUNS = [
    ("veteran", ["examples/veteran.dat"], 5),
    ("lung", ["--time", "time", "--status", "status", "--event", "2", "--nominal", "sex,ph.ecog",
              "--ignore", "inst", "examples/lung.csv"], 5),
    ("deep", ["tests/e2e/deep_tree.dat"], 5),  # written by make_deep_tree.py; 39-node trees
]

# name, arguments, the method whose tree must fit
FIT_RUNS = [
    ("gbsg", ["--time", "rfstime", "--status", "status", "--event", "1", "-m", "2", "examples/gbsg.csv"], 2),
    ("flchain", ["--time", "futime", "--status", "death", "--event", "1", "--nominal", "sex", "-m", "1",
                 "tests/e2e/flchain.csv"], 1),
    ("lung3", ["--time", "time", "--status", "status", "--event", "2", "--nominal", "sex", "--ignore", "inst",
               "-m", "3", "examples/lung.csv"], 3),
]
FIGURE_PX = (9.5 * 96, 6.5 * 96)  # the default figure size at 96 px per inch
MIN_PRINT_PX = 7 * 96 / 72        # 7 pt

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run_examples(oxlan, source, work):
    """Runs every example in its own folder; returns {name: folder}."""
    folders = {}
    for name, args, _ in RUNS + FIT_RUNS:
        folder = os.path.join(work, name)
        os.mkdir(folder)
        args = [a if not a.endswith((".dat", ".csv")) else os.path.join(source, a) for a in args]
        result = subprocess.run([oxlan, "--svg", "--html", "-q", "-o", os.path.join(folder, name)] + args,
                                capture_output=True, text=True)
        if result.returncode != 0:
            fail(f"{name}: oxlan exited with {result.returncode}: {result.stderr.strip()}")
        folders[name] = folder
    folder = os.path.join(work, FOREST)
    os.mkdir(folder)
    result = subprocess.run([oxlan, "forest", "--html", "--trees", "20", "--threads", "2", "-o",
                             os.path.join(folder, "lung"), "--time", "time", "--status", "status", "--event", "2",
                             "--nominal", "sex", "--ignore", "inst", os.path.join(source, "examples/lung.csv")],
                            capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{FOREST}: oxlan forest exited with {result.returncode}: {result.stderr.strip()}")
    folders[FOREST] = folder
    return folders


FOREST = "lung-forest"


def forest_page(folders):
    return os.path.join(folders[FOREST], "lung-forest.html")


def pictures(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".svg"))


def page(folder):
    return os.path.join(folder, os.path.basename(folder) + ".html")


def png_pixels(path):
    """Width, height and the rows of RGB(A) bytes of an 8-bit PNG, unfiltered."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, idat = 8, []
    width = height = channels = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (0, 2, 4, 6) or body[12] != 0:
                raise ValueError(f"PNG layout not read here (depth {depth}, colour type {colour})")
            channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, channels, rows


def inked_share(path):
    """The share of pixels that are neither white nor transparent."""
    width, height, channels, rows = png_pixels(path)
    inked = 0
    for line in rows:
        for x in range(0, len(line), channels):
            pixel = line[x:x + channels]
            if channels in (2, 4) and pixel[-1] == 0:
                continue
            colour = pixel[:3] if channels >= 3 else pixel[:1]
            if any(v < 235 for v in colour):
                inked += 1
    return inked / float(width * height)


def font_sizes(svg_root):
    """Every font size the picture sets, in px (unitless or px values)."""
    for element in svg_root.iter():
        size = element.get("font-size")
        if size is not None:
            yield float(size.rstrip("px"))


def fitted_tree(folders, name, method):
    return os.path.join(folders[name], f"{name}-m{method}.svg")


def check_fit(folders):
    """The fitted trees: within the default size, every text at 7 pt or more there."""
    for name, _, method in FIT_RUNS:
        path = fitted_tree(folders, name, method)
        root = ET.parse(path).getroot()
        width, height = float(root.get("width")), float(root.get("height"))
        box = [float(v) for v in root.get("viewBox").split()]
        if width > FIGURE_PX[0] + 0.5 or height > FIGURE_PX[1] + 0.5:
            fail(f"{path}: {width / 96:.2f} x {height / 96:.2f} in, larger than the default 9.5 x 6.5 in")
        scale = width / box[2]
        if abs(height / box[3] - scale) > 0.01:
            fail(f"{path}: width and height scale the viewBox differently")
        small = [s * scale for s in font_sizes(root) if s * scale < MIN_PRINT_PX - 1e-6]
        if small:
            fail(f"{path}: text at {min(small) * 0.75:.2f} pt at the figure's size, under 7 pt")
        print(f"{name}: {width / 96:.2f} x {height / 96:.2f} in, text at least "
              f"{min(font_sizes(root)) * scale * 0.75:.2f} pt")


def check_xml(folders):
    check_fit(folders)
    for name, _, methods in RUNS:
        folder = folders[name]
        svgs = pictures(folder)
        if len(svgs) != 2 * methods:
            fail(f"{name}: {len(svgs)} SVG files, expected {2 * methods}")
        for path in svgs:
            try:
                root = ET.parse(path).getroot()
            except ET.ParseError as e:
                fail(f"{path}: not well-formed XML: {e}")
                continue
            if root.tag != SVG + "svg" or not root.get("viewBox"):
                fail(f"{path}: the root is not an <svg> element with a viewBox")
            small = [s for s in font_sizes(root) if s < MIN_FONT_PX]
            if small:
                fail(f"{path}: text set at {min(small)} px")
        html = page(folder)
        text = open(html, encoding="utf-8").read()
        try:
            root = ET.fromstring(text)
        except ET.ParseError as e:
            fail(f"{html}: not well-formed XML: {e}")
            continue
        # Per method its tree and its curves, and an importance chart when its pruned tree splits.
        figures = list(root.iter(XHTML + "figure"))
        charts = [f for f in figures if f.find(SVG + "svg") is not None and f.find(SVG + "svg").get("class") == "importance"]
        if len(figures) - len(charts) != 2 * methods or len(charts) > methods:
            fail(f"{html}: {len(figures)} figures, {len(charts)} of them importance charts; "
                 f"expected {2 * methods} and at most {methods}")
        for figure in figures:
            if figure.find(SVG + "svg") is None:
                fail(f"{html}: a figure without an inline SVG")
        check_self_contained(html, root)
    check_forest_xml(folders)


def check_self_contained(html, root):
    """No scripts, no files or addresses to fetch, no text below the least size."""
    for element in root.iter():
        tag = element.tag.split("}")[-1]
        if tag in ("script", "link", "img", "iframe", "object", "embed", "image", "use"):
            fail(f"{html}: a <{tag}> element")
        for attribute in ("src", "href", "{http://www.w3.org/1999/xlink}href"):
            target = element.get(attribute)
            if target is not None and not target.startswith("#"):
                fail(f"{html}: <{tag} {attribute}=\"{target}\"> refers outside the page")
    for style in root.iter(XHTML + "style"):
        if re.search(r"url\(|@import", style.text or ""):
            fail(f"{html}: the style sheet fetches something")
        for size in re.findall(r"font-size:\s*([0-9.]+)px", style.text or ""):
            if float(size) < MIN_FONT_PX:
                fail(f"{html}: the style sheet sets text at {size} px")


def check_forest_xml(folders):
    html = forest_page(folders)
    try:
        root = ET.parse(html).getroot()
    except ET.ParseError as e:
        fail(f"{html}: not well-formed XML: {e}")
        return
    svgs = [f.find(SVG + "svg") for f in root.iter(XHTML + "figure")]
    titles = [s.find(SVG + "title").text if s is not None and s.find(SVG + "title") is not None else None
              for s in svgs]
    if len(svgs) != 2 or None in svgs or not titles[0] == "Permutation importance" or \
            not (titles[1] or "").startswith("Predicted survival of 5 records"):
        fail(f"{html}: figures {titles}, expected the importance chart and 5 records' curves")
    for svg in svgs:
        if svg is not None:
            small = [s for s in font_sizes(svg) if s < MIN_FONT_PX]
            if small:
                fail(f"{html}: text set at {min(small)} px")
    check_self_contained(html, root)


def check_rsvg(folders, work):
    tool = shutil.which("rsvg-convert")
    if tool is None:
        print("SKIP: rsvg-convert is not installed (Debian package librsvg2-bin); the SVG files are not rendered")
        return SKIP
    for name, _, _ in RUNS:
        for path in pictures(folders[name]):
            # At 100% and 200% as people look at them; at 25% for the blank test,
            # whose pixels this script counts slowly.
            for zoom in ("1", "2", "0.25"):
                png = os.path.join(work, "render.png")
                result = subprocess.run([tool, "-z", zoom, "-o", png, path], capture_output=True, text=True)
                if result.returncode != 0 or result.stderr.strip() or result.stdout.strip():
                    fail(f"{path} at zoom {zoom}: rsvg-convert said {result.returncode}: "
                         f"{(result.stderr + result.stdout).strip()}")
                    continue
                if zoom == "0.25" and inked_share(png) < 0.01:
                    fail(f"{path}: the rendered picture is blank")
    # The figure as PDF, as the README gives the conversion: its page has the figure's size.
    for name, _, method in FIT_RUNS:
        path = fitted_tree(folders, name, method)
        pdf = os.path.join(work, name + ".pdf")
        result = subprocess.run([tool, "-f", "pdf", "-o", pdf, path], capture_output=True, text=True)
        if result.returncode != 0 or result.stderr.strip():
            fail(f"{path}: rsvg-convert -f pdf said {result.returncode}: {result.stderr.strip()}")
            continue
        with open(pdf, "rb") as f:
            data = f.read()
        box = re.search(rb"/MediaBox\s*\[\s*0 0 ([0-9.]+) ([0-9.]+)", data)
        root = ET.parse(path).getroot()
        if not data.startswith(b"%PDF") or box is None:
            fail(f"{pdf}: not a PDF with a page size")
        elif abs(float(box.group(1)) - float(root.get("width")) * 0.75) > 1:
            fail(f"{pdf}: a page {float(box.group(1)) / 72:.2f} in wide, not the figure's "
                 f"{float(root.get('width')) / 96:.2f} in")
    return 0


def chromium_binary():
    for candidate in ("chromium", "chromium-browser", "google-chrome"):
        tool = shutil.which(candidate)
        if tool:
            return tool
    return None


def check_chromium(folders, work):
    tool = chromium_binary()
    if tool is None:
        print("SKIP: Chromium is not installed (Debian package chromium); the page is not loaded in a browser")
        return SKIP
    # A profile of its own, so that a running browser or an earlier test does not interfere.
    base = [tool, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
            "--user-data-dir=" + os.path.join(work, "profile")]
    for name, _, methods in RUNS:
        url = "file://" + os.path.abspath(page(folders[name]))
        shot = os.path.join(work, name + ".png")
        result = subprocess.run(base + ["--window-size=1000,1400", "--screenshot=" + shot, url],
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0 or not os.path.exists(shot):
            fail(f"{name}: Chromium's screenshot failed ({result.returncode}): {result.stderr.strip()[-500:]}")
            continue
        share = inked_share(shot)
        if share < 0.02:
            fail(f"{name}: Chromium's screenshot of the page is blank ({share:.1%} inked)")
        dom = subprocess.run(base + ["--dump-dom", url], capture_output=True, text=True, timeout=120)
        figures = len(re.findall(r"<figure\b", dom.stdout))
        svgs = len(re.findall(r"<figure(?: class=\"tree\")?>\s*<svg\b", dom.stdout))
        charts = len(re.findall(r"<figure>\s*<svg\b[^>]*class=\"importance\"", dom.stdout))
        if figures != svgs or svgs - charts != 2 * methods or charts > methods:
            fail(f"{name}: Chromium's DOM holds {figures} figures, {svgs} of them with an SVG and {charts} "
                 f"importance charts; expected {2 * methods} and at most {methods} charts")
    check_text_boxes(base, folders, work)
    check_print(base, folders, work)
    return 0


# Writes the box of every text element, as the browser sets it, into the page.
MEASURE = """<script>
window.addEventListener('load', () => {
  const boxes = [];
  for (const t of document.querySelectorAll('text')) {
    const r = t.getBoundingClientRect();
    boxes.push([t.textContent, r.left, r.top, r.right, r.bottom]);
  }
  const out = document.createElement('pre');
  out.id = 'boxes';
  out.textContent = JSON.stringify(boxes);
  document.body.appendChild(out);
});
</script>"""


def check_text_boxes(base, folders, work):
    """No two texts of a fitted tree, nor of a forest page's figure, overlap as Chromium sets them (0.5 px allowed)."""
    for name, _, method in FIT_RUNS:
        path = fitted_tree(folders, name, method)
        check_overlaps(base, open(path, encoding="utf-8").read().split("?>", 1)[-1], path, name, work)
    page_text = open(forest_page(folders), encoding="utf-8").read()
    for k, svg in enumerate(re.findall(r"<svg\b.*?</svg>", page_text, re.S)):
        check_overlaps(base, svg, f"{forest_page(folders)}, figure {k + 1}", f"{FOREST}-{k + 1}", work)


def check_overlaps(base, svg, label, name, work):
    import json
    html = os.path.join(work, name + "-measure.html")
    with open(html, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><html><body style='margin:0'>" + svg + MEASURE + "</body></html>")
    dom = subprocess.run(base + ["--virtual-time-budget=5000", "--dump-dom", "file://" + html],
                         capture_output=True, text=True, timeout=120)
    found = re.search(r'<pre id="boxes">(.*?)</pre>', dom.stdout, re.S)
    if not found:
        fail(f"{label}: Chromium measured no text")
        return
    boxes = json.loads(found.group(1).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">"))
    print(f"{name}: {len(boxes)} texts measured")
    for i, a in enumerate(boxes):
        for b in boxes[:i]:
            if min(a[3], b[3]) - max(a[1], b[1]) > 0.5 and min(a[4], b[4]) - max(a[2], b[2]) > 0.5:
                fail(f"{label}: the texts '{a[0]}' and '{b[0]}' overlap")


def check_print(base, folders, work):
    """The page printed to PDF: each fitted tree whole on one page."""
    gs = shutil.which("gs")
    if gs is None:
        print("SKIP: Ghostscript is not installed; the printed page is not read back")
        return
    for name, _, method in FIT_RUNS:
        pdf = os.path.join(work, name + "-print.pdf")
        result = subprocess.run(base + ["--no-pdf-header-footer", "--print-to-pdf=" + pdf,
                                        "file://" + os.path.abspath(page(folders[name]))],
                                capture_output=True, text=True, timeout=120)
        if not os.path.exists(pdf):
            fail(f"{name}: Chromium printed no PDF ({result.returncode}): {result.stderr.strip()[-300:]}")
            continue
        pages = os.path.join(work, name + "-page-%d.txt")
        subprocess.run([gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite", "-sOutputFile=" + pages, pdf],
                       capture_output=True, timeout=120)
        texts, k = [], 1
        while os.path.exists(pages % k):
            texts.append(open(pages % k, encoding="utf-8", errors="replace").read())
            k += 1
        root = ET.parse(fitted_tree(folders, name, method)).getroot()
        nodes = {m for e in root.iter(SVG + "text") for m in re.findall(r"^node (\d+)", e.text or "")}
        title = f"method {method} ("
        holding = [t for t in texts if title in t and "pruned tree" in t]
        if len(holding) != 1:
            fail(f"{name}: {len(holding)} printed pages show the tree's title, not one")
            continue
        missing = [n for n in sorted(nodes, key=int) if not re.search(rf"node {n}\b", holding[0])]
        print(f"{name}: the tree and its {len(nodes)} nodes on page {texts.index(holding[0]) + 1} of {len(texts)}")
        if missing or "Terminal nodes:" not in holding[0]:
            fail(f"{name}: the printed page of the tree lacks nodes {missing} or its caption")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("xml", "rsvg", "chromium"):
        print(__doc__)
        return 2
    mode, oxlan, source = sys.argv[1:]
    if mode == "rsvg" and shutil.which("rsvg-convert") is None:
        return check_rsvg({}, "")
    if mode == "chromium" and chromium_binary() is None:
        return check_chromium({}, "")
    with tempfile.TemporaryDirectory(prefix="oxlan-pictures-") as work:
        folders = run_examples(oxlan, source, work)
        if failures:
            return 1
        status = {"xml": lambda: check_xml(folders) or 0,
                  "rsvg": lambda: check_rsvg(folders, work),
                  "chromium": lambda: check_chromium(folders, work)}[mode]()
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
