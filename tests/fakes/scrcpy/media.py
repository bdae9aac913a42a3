"""Media for the fake scrcpy server: short H.264/H.265 clips made with ffmpeg, cut into access
units, PCM sine audio, and the scrcpy wire framing (stream header, media packets).

CLI (for tests that want the clip itself):
    python3 media.py clip --video h264 --frames 10 --out clip.h264
"""

from __future__ import annotations

import argparse
import math
import struct
import subprocess
import sys
from dataclasses import dataclass

DEVICE_NAME_LENGTH = 64
FLAG_CONFIG = 1 << 63
FLAG_KEY_FRAME = 1 << 62
PTS_MASK = FLAG_KEY_FRAME - 1

# Codec ids as the server announces them (four ASCII letters, big-endian).
CODEC_IDS = {"h264": 0x68323634, "h265": 0x68323635, "raw": 0x00726177}

AUDIO_SAMPLE_RATE = 48000
AUDIO_CHANNELS = 2
AUDIO_PACKET_BYTES = 3840  # 20 ms of s16le stereo

# NAL unit types that belong in the config packet, and the key-frame types.
_H264_PARAMETER_SETS = {7, 8}
_H264_AUD = 9
_H265_PARAMETER_SETS = {32, 33, 34}
_H265_AUD = 35


@dataclass
class Clip:
    codec: str                      # "h264" or "h265"
    width: int
    height: int
    fps: int
    config: bytes                   # Annex-B parameter sets
    frames: list[tuple[bytes, bool]]  # (Annex-B access unit, key frame)


def encode_clip(codec: str = "h264", width: int = 320, height: int = 640, frames: int = 10,
                fps: int = 30, level: str = "3.1") -> bytes:
    """Runs ffmpeg and returns a raw Annex-B stream: one AUD per access unit, no B-frames,
    a single key frame at the start, high profile (H.264) or main profile (H.265)."""
    source = f"testsrc2=size={width}x{height}:rate={fps}"
    if codec == "h264":
        encoder = ["-c:v", "libx264", "-profile:v", "high", "-level:v", level, "-bf", "0",
                   "-g", "100000", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264"]
    elif codec == "h265":
        encoder = ["-c:v", "libx265", "-profile:v", "main",
                   "-x265-params", f"log-level=error:bframes=0:keyint=100000:level-idc={level}",
                   "-bsf:v", "hevc_metadata=aud=insert", "-f", "hevc"]
    else:
        raise ValueError(f"unknown video codec {codec!r} (h264 or h265)")
    command = ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", source,
               "-frames:v", str(frames), "-pix_fmt", "yuv420p", *encoder, "pipe:1"]
    result = subprocess.run(command, check=True, stdout=subprocess.PIPE)
    return result.stdout


def split_nal_units(stream: bytes) -> list[bytes]:
    """NAL units of an Annex-B stream, without start codes. A valid NAL unit never ends in a zero
    byte, so zeros before a start code belong to the start code (or are trailing padding)."""
    pieces = stream.split(b"\x00\x00\x01")[1:]
    return [p.rstrip(b"\x00") for p in pieces if p.rstrip(b"\x00")]


def nal_type(codec: str, unit: bytes) -> int:
    return unit[0] & 0x1F if codec == "h264" else (unit[0] >> 1) & 0x3F


def is_key_unit(codec: str, unit: bytes) -> bool:
    kind = nal_type(codec, unit)
    return kind == 5 if codec == "h264" else 16 <= kind <= 21


def annexb(units: list[bytes]) -> bytes:
    return b"".join(b"\x00\x00\x00\x01" + u for u in units)


def cut_clip(codec: str, stream: bytes, width: int, height: int, fps: int) -> Clip:
    """Parameter sets go to the config packet (first occurrence of each); every AUD starts a new
    access unit, which keeps its other NAL units (SEI and slices) without the AUD."""
    parameter_sets = _H264_PARAMETER_SETS if codec == "h264" else _H265_PARAMETER_SETS
    aud = _H264_AUD if codec == "h264" else _H265_AUD
    config: list[bytes] = []
    access_units: list[list[bytes]] = []
    for unit in split_nal_units(stream):
        kind = nal_type(codec, unit)
        if kind == aud:
            access_units.append([])
        elif kind in parameter_sets:
            if unit not in config:
                config.append(unit)
        else:
            if not access_units:
                access_units.append([])
            access_units[-1].append(unit)
    frames = [(annexb(units), any(is_key_unit(codec, u) for u in units)) for units in access_units if units]
    return Clip(codec, width, height, fps, annexb(config), frames)


def make_clip(codec: str = "h264", width: int = 320, height: int = 640, frames: int = 10,
              fps: int = 30) -> Clip:
    return cut_clip(codec, encode_clip(codec, width, height, frames, fps), width, height, fps)


def pcm_sine(packets: int, frequency: float = 440.0, amplitude: int = 8000) -> list[bytes]:
    """Consecutive 20 ms packets of a stereo s16le sine at 48 kHz."""
    frames_per_packet = AUDIO_PACKET_BYTES // (2 * AUDIO_CHANNELS)
    out = []
    for p in range(packets):
        samples = []
        for f in range(frames_per_packet):
            t = (p * frames_per_packet + f) / AUDIO_SAMPLE_RATE
            v = int(amplitude * math.sin(2 * math.pi * frequency * t))
            samples.extend((v, v))
        out.append(struct.pack(f"<{len(samples)}h", *samples))
    return out


def stream_header(device_name: str, codec: str, width: int, height: int) -> bytes:
    name = device_name.encode("utf-8")[:DEVICE_NAME_LENGTH - 1].ljust(DEVICE_NAME_LENGTH, b"\x00")
    return name + struct.pack(">III", CODEC_IDS.get(codec, 0), width, height)


def codec_id(codec: str) -> bytes:
    return struct.pack(">I", CODEC_IDS.get(codec, 0))


def packet_header(size: int, pts: int = 0, config: bool = False, key: bool = False) -> bytes:
    word = (pts & PTS_MASK) | (FLAG_CONFIG if config else 0) | (FLAG_KEY_FRAME if key else 0)
    return struct.pack(">QI", word, size)


def media_packet(payload: bytes, pts: int = 0, config: bool = False, key: bool = False) -> bytes:
    return packet_header(len(payload), pts, config, key) + payload


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    clip = sub.add_parser("clip", help="write a raw Annex-B test clip")
    clip.add_argument("--video", choices=["h264", "h265"], default="h264")
    clip.add_argument("--width", type=int, default=320)
    clip.add_argument("--height", type=int, default=640)
    clip.add_argument("--frames", type=int, default=10)
    clip.add_argument("--fps", type=int, default=30)
    clip.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    with open(args.out, "wb") as f:
        f.write(encode_clip(args.video, args.width, args.height, args.frames, args.fps))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
