#!/usr/bin/python3
"""Captures one point cloud from a Morlo camera through Aravis' Python bindings and saves it as
numpy arrays.

Usage: capture_numpy.py [--camera ID] [--timeout SECONDS] [--ply] OUTPUT_DIR

Writes into OUTPUT_DIR (created when missing):
  xyz.npy    float32, H x W x 3: x, y, z of every point in millimetres, (0, 0, 0) where nothing
             was measured
  snr.npy    float32, H x W: the signal-to-noise ratio of every point
  bgra.npy   uint8, H x W x 4: the colour of every point, blue, green, red, alpha
  cloud.ply  with --ply: the measured points as binary little-endian PLY: x y z (float),
             red green blue (uchar), snr (float)
and prints one line: the camera, the frame, its size, the number of valid points and their z
range.

--camera takes Aravis' device ID ("Morlo-Morlo-Morlo M70-20077B66"), its short form
("Morlo-Morlo-20077B66") or the serial number ("20077B66"); without it, the first Morlo camera
that Aravis lists (they are sorted by ID, as arv-tool-0.10 shows them).
All three components (coordinates, signal-to-noise ratio, colour) are enabled before the capture.

Needs Debian's python3-gi and python3-numpy (run it with /usr/bin/python3), Aravis 0.9.3 built
with introspection (scripts/build-aravis.sh), and in the environment:
  GI_TYPELIB_PATH=<aravis>/lib/girepository-1.0   Aravis' typelib
  LD_LIBRARY_PATH=<aravis>/lib                    libaravis-0.10.so
  GENICAM_GENTL64_PATH=<folder of libMorloGenTLProducer.cti>

Exit status: 0 saved; 1 no camera, capture failed or timed out, or files not written; 2 wrong
command line; 3 the Python bindings or numpy missing.
"""

import argparse
import os
import sys

PROGRAM = os.path.basename(sys.argv[0])

# The parts of a Morlo frame, recognised by their pixel format (PFNC).
COORD3D_ABC32F = 0x026000C0
CONFIDENCE32F = 0x012000C8
BGRA8 = 0x02200017
COMPONENTS = ("Range", "Confidence", "Intensity")


class Failure(Exception):
    """An error reported as one line, with the exit status that goes with it."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


def positive_seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not 0.0 < value <= 3600.0:
        raise argparse.ArgumentTypeError(f"'{text}' is not a number of seconds from 0 to 3600")
    return value


def load_bindings():
    """Imports numpy and Aravis 0.10 through GObject introspection, or says what is missing."""
    try:
        import numpy
    except ImportError as error:
        raise Failure(f"numpy is missing ({error}): install Debian's python3-numpy and run this "
                      "with /usr/bin/python3", 3) from None
    try:
        import gi
    except ImportError as error:
        raise Failure(f"PyGObject is missing ({error}): install Debian's python3-gi and run "
                      "this with /usr/bin/python3", 3) from None
    try:
        gi.require_version("Aravis", "0.10")
        from gi.repository import Aravis
    except (ImportError, ValueError) as error:
        raise Failure(f"Aravis 0.10 is not found ({error}): build Aravis 0.9.3 with "
                      "introspection (scripts/build-aravis.sh) and set GI_TYPELIB_PATH to its "
                      "lib/girepository-1.0 folder (now: "
                      f"{os.environ.get('GI_TYPELIB_PATH', 'unset')})", 3) from None
    # The typelib loads libaravis-0.10.so at the first call.
    try:
        Aravis.get_n_interfaces()
    except Exception as error:  # GLib.Error, whose class comes with the bindings
        raise Failure(f"libaravis-0.10.so cannot be loaded ({message(error)}): set "
                      "LD_LIBRARY_PATH to the lib folder of the Aravis build (now: "
                      f"{os.environ.get('LD_LIBRARY_PATH', 'unset')})", 3) from None
    return numpy, Aravis


def find_camera(Aravis, wanted):
    """The Aravis device ID of the camera to open."""
    # Morlo cameras are reached through their GenTL producer only; the other interfaces would
    # search the network and USB.
    Aravis.select_interface("GenTL")
    Aravis.update_device_list()
    devices = [(Aravis.get_device_id(i), Aravis.get_device_vendor(i),
                Aravis.get_device_serial_nbr(i)) for i in range(Aravis.get_n_devices())]
    morlo = [device for device in devices if device[1] == "Morlo"]
    if wanted is None:
        if not morlo:
            raise Failure("no Morlo camera found: is GENICAM_GENTL64_PATH the folder of "
                          "libMorloGenTLProducer.cti? (now: "
                          f"{os.environ.get('GENICAM_GENTL64_PATH', 'unset')})")
        return morlo[0][0]
    for device_id, _, serial in devices:
        if wanted == serial:
            return device_id
    return wanted


def message(error):
    """The text of a GLib.Error (without its domain and code), or of any other exception."""
    return getattr(error, "message", None) or str(error)


def open_camera(Aravis, device_id, devices_text):
    try:
        return Aravis.Camera.new(device_id)
    except Exception as error:
        raise Failure(f"cannot open camera '{device_id}': {message(error)} (cameras: "
                      f"{devices_text})") from None


def capture(numpy, Aravis, camera, timeout):
    """One frame as (frame id, xyz, snr, bgra)."""
    for component in COMPONENTS:
        camera.set_string("ComponentSelector", component)
        camera.set_boolean("ComponentEnable", True)
    stream = camera.create_stream(None, None)
    stream.push_buffer(Aravis.Buffer.new_allocate(camera.get_payload()))
    camera.start_acquisition()
    try:
        buffer = stream.timeout_pop_buffer(int(timeout * 1e6))
    finally:
        # The stream is stopped even when AcquisitionStop fails (a camera lost meanwhile): what
        # the frame tells is the error worth reporting.
        try:
            camera.execute_command("AcquisitionStop")
        except Exception:
            pass
        camera.get_device().stop_acquisition()
    if buffer is None:
        raise Failure(f"no frame within {timeout:g} s (does the camera wait for a trigger? "
                      "TriggerMode On)")
    if buffer.get_status() != Aravis.BufferStatus.SUCCESS:
        raise Failure(f"the frame was not received: {buffer.get_status().value_nick}")
    parts = {buffer.get_part_pixel_format(p): p for p in range(buffer.get_n_parts())}
    if not parts:
        raise Failure(f"the capture of frame {buffer.get_frame_id()} failed (an empty frame; "
                      "MORLO_LOG_LEVEL=2 shows the camera's error)")

    def part(pixel_format, dtype, channels):
        if pixel_format not in parts:
            raise Failure(f"the frame has no part with pixel format 0x{pixel_format:08X}")
        p = parts[pixel_format]
        height, width = buffer.get_part_height(p), buffer.get_part_width(p)
        shape = (height, width, channels) if channels > 1 else (height, width)
        data = buffer.get_part_data(p)  # a copy: valid after the buffer is gone
        expected = height * width * channels * numpy.dtype(dtype).itemsize
        if len(data) != expected:
            raise Failure(f"part {p} holds {len(data)} bytes, not {expected} for "
                          f"{width} x {height} points")
        return numpy.frombuffer(data, dtype=dtype).reshape(shape)

    return (buffer.get_frame_id(), part(COORD3D_ABC32F, "<f4", 3),
            part(CONFIDENCE32F, "<f4", 1), part(BGRA8, "u1", 4))


def write_ply(numpy, path, xyz, snr, bgra, valid):
    vertex = numpy.dtype([("x", "<f4"), ("y", "<f4"), ("z", "<f4"), ("red", "u1"),
                          ("green", "u1"), ("blue", "u1"), ("snr", "<f4")])
    points = numpy.empty(int(valid.sum()), dtype=vertex)
    for axis, name in enumerate("xyz"):
        points[name] = xyz[..., axis][valid]
    for channel, name in ((2, "red"), (1, "green"), (0, "blue")):
        points[name] = bgra[..., channel][valid]
    points["snr"] = snr[valid]
    header = ("ply\nformat binary_little_endian 1.0\n"
              f"element vertex {len(points)}\n"
              "property float x\nproperty float y\nproperty float z\n"
              "property uchar red\nproperty uchar green\nproperty uchar blue\n"
              "property float snr\nend_header\n")
    with open(path, "wb") as out:
        out.write(header.encode("ascii"))
        out.write(points.tobytes())


def run(args):
    if os.path.exists(args.output_dir) and not os.path.isdir(args.output_dir):
        raise Failure(f"{args.output_dir} is not a folder")
    try:
        os.makedirs(args.output_dir, exist_ok=True)
    except OSError as error:
        raise Failure(f"cannot create the output folder {args.output_dir}: {error.strerror}") \
            from None
    numpy, Aravis = load_bindings()
    device_id = find_camera(Aravis, args.camera)
    devices_text = ", ".join(Aravis.get_device_id(i)
                             for i in range(Aravis.get_n_devices())) or "none"
    camera = open_camera(Aravis, device_id, devices_text)
    try:
        frame_id, xyz, snr, bgra = capture(numpy, Aravis, camera, args.timeout)
    except Failure:
        raise
    except Exception as error:  # GLib.Error from Aravis: a feature or the stream refused
        raise Failure(f"{device_id}: {message(error)}") from None

    valid = numpy.any(xyz != 0, axis=2)
    try:
        numpy.save(os.path.join(args.output_dir, "xyz.npy"), xyz)
        numpy.save(os.path.join(args.output_dir, "snr.npy"), snr)
        numpy.save(os.path.join(args.output_dir, "bgra.npy"), bgra)
        if args.ply:
            write_ply(numpy, os.path.join(args.output_dir, "cloud.ply"), xyz, snr, bgra, valid)
    except OSError as error:
        raise Failure(f"cannot write {error.filename}: {error.strerror}") from None

    count = int(valid.sum())
    height, width = valid.shape
    if count:
        z = xyz[..., 2][valid]
        z_text = f"z {float(z.min()):.1f} to {float(z.max()):.1f} mm"
    else:
        z_text = "no z range"
    print(f"{device_id}: frame {frame_id}, {width} x {height} points, {count} valid, {z_text}; "
          f"saved in {args.output_dir}")


def main():
    parser = argparse.ArgumentParser(
        description="Captures one point cloud from a Morlo camera through Aravis and saves it "
                    "as numpy arrays (xyz.npy, snr.npy, bgra.npy).")
    parser.add_argument("output_dir", metavar="OUTPUT_DIR", help="folder for the files")
    parser.add_argument("--camera", metavar="ID",
                        help="Aravis device ID or serial number (default: the first Morlo camera)")
    parser.add_argument("--timeout", metavar="SECONDS", type=positive_seconds, default=10.0,
                        help="how long to wait for the frame (default 10)")
    parser.add_argument("--ply", action="store_true", help="also write cloud.ply")
    args = parser.parse_args()
    try:
        run(args)
    except Failure as failure:
        print(f"{PROGRAM}: {failure}", file=sys.stderr)
        return failure.status
    except KeyboardInterrupt:
        print(f"{PROGRAM}: interrupted", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
