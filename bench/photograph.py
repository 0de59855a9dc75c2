"""The photograph the saving benchmarks work on, made once into a work
folder from Debian's mate-backgrounds: a 4096 x 4096 square of one, or a
256 x 256 crop of another for a smoke run. Kept as a PPM (what pnm_to_img
and the programs that save read) and as a PNG (what the PNG side opens).

    photograph.make(work, smoke) -> (ppm path, png path, description), or
    None when mate-backgrounds is not installed.
"""
import os
import sys

PHOTOS = "/usr/share/backgrounds/mate"
# 5640 x 3172: its middle square, scaled up a little to 4096 a side.
FULL = "abstract/Elephants_5640x3172.jpg"
SIZE = 4096
# Small enough for CI, with thousands of colours to reduce.
SMOKE = "nature/GreenMeadow.jpg"
SMOKE_CROP = (480, 384, 736, 640)


def make(work, smoke):
    source = SMOKE if smoke else FULL
    ppm = os.path.join(work, "photograph.ppm")
    png = os.path.join(work, "photograph.png")
    made = os.path.join(work, "photograph-made")
    if smoke:
        what = "a 256 x 256 crop of %s" % source
    else:
        what = "the middle of %s, scaled to %d x %d" % (source, SIZE, SIZE)
    if not os.path.isdir(PHOTOS):
        return None
    if os.path.exists(made) and os.path.getmtime(made) >= os.path.getmtime(__file__):
        return ppm, png, what
    from PIL import Image

    os.makedirs(work, exist_ok=True)
    with Image.open(os.path.join(PHOTOS, source)) as image:
        image = image.convert("RGB")
        if smoke:
            image = image.crop(SMOKE_CROP)
        else:
            side = min(image.size)
            left, top = (image.width - side) // 2, (image.height - side) // 2
            image = image.crop((left, top, left + side, top + side))
            image = image.resize((SIZE, SIZE), Image.LANCZOS)
        image.save(ppm)
        image.save(png)
    open(made, "w").close()
    return ppm, png, what


def prepare(work, smoke):
    """make(work, smoke) in a work folder made for it, or None once it has
    printed why a benchmark that needs the photograph cannot run here."""
    try:
        import PIL  # noqa: F401  (makes the photograph, decodes the PNGs)
    except ImportError:
        print("not run: %s has no Pillow (python3-pil)" % sys.executable)
        return None
    os.makedirs(work, exist_ok=True)
    made = make(work, smoke)
    if not made:
        print("not run: the photographs are not installed (apt-get install mate-backgrounds)")
    return made
