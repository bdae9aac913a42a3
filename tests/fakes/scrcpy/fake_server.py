"""Fake scrcpy server (media half): connects to the desktop's listener the way the real server does
through its reverse tunnel (video, then audio when on, then control), writes the stream header and
the audio codec id, streams a short ffmpeg clip as media packets (config packet first) and PCM sine
audio, and records every control byte it receives.

    python3 fake_server.py --port 27183 --video h264 [--audio] [--control-log control.bin] ...

Importable: run(ServerOptions(...)) or run(options_from_server_command(command_line, port)).
"""

from __future__ import annotations

import argparse
import os
import shlex
import socket
import sys
import threading
import time
from dataclasses import dataclass, field
from typing import Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402  (sibling module, also when imported from elsewhere)

AFTER_CHOICES = ("close", "hang", "loop")
BREAK_CHOICES = ("mid-payload", "oversized")
OVERSIZED_PACKET_SIZE = 0xFFFFFFFF


@dataclass
class ServerOptions:
    port: int
    host: str = "127.0.0.1"
    video: str = "h264"           # the server's video_codec option
    audio: bool = False
    width: int = 320              # the fake phone's screen
    height: int = 640
    max_size: int = 0             # scrcpy's max_size: 0 keeps the screen size
    frames: int = 10
    fps: int = 30
    device_name: str = "Fake Pixel"
    audio_packets: int = 50
    control_log: Optional[str] = None
    realtime: bool = False        # pace frames at fps and audio at 20 ms per packet
    after: str = "close"          # when the clip ends: close the media connections, hang, or loop
    header_bytes: Optional[int] = None   # write only this many bytes of the stream header, then close
    break_mode: Optional[str] = None     # "mid-payload" or "oversized", right after the config packet
    only_video: bool = False      # connect video and nothing else, then hang
    header_delay: float = 0.0     # seconds of silence after the connections, before the stream header
    linger: float = 60.0          # longest wait for the desktop to close control once media is done
    extra: dict = field(default_factory=dict)  # options of the command line that the fake ignores


def video_size(options: ServerOptions) -> tuple[int, int]:
    """The encoded size: the screen scaled so that its longest side fits max_size, rounded down to
    a multiple of 8 as the real server does."""
    w, h = options.width, options.height
    longest = max(w, h)
    if options.max_size and options.max_size < longest:
        w, h = w * options.max_size // longest, h * options.max_size // longest
    return max(8, w & ~7), max(8, h & ~7)


def options_from_server_command(command_line: str, port: int, **overrides) -> ServerOptions:
    """Reads the key=value options of the scrcpy server command line (video_codec, audio, max_size,
    max_fps); anything else is kept in `extra`."""
    options = ServerOptions(port=port)
    for token in shlex.split(command_line):
        key, sep, value = token.partition("=")
        if not sep:
            continue
        if key == "video_codec":
            options.video = value
        elif key == "audio":
            options.audio = value == "true"
        elif key == "max_size":
            options.max_size = int(value)
        elif key == "max_fps" and int(value) > 0:
            options.fps = min(options.fps, int(value))
        else:
            options.extra[key] = value
    for key, value in overrides.items():
        setattr(options, key, value)
    return options


def log(line: str) -> None:
    print(f"[server] INFO: {line}", flush=True)


class ControlRecorder(threading.Thread):
    def __init__(self, sock: socket.socket, path: Optional[str]):
        super().__init__(daemon=True)
        self.sock = sock
        self.path = path
        self.closed = threading.Event()

    def run(self) -> None:
        sink = open(self.path, "wb") if self.path else None
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                if sink:
                    sink.write(chunk)
                    sink.flush()
        except OSError:
            pass
        finally:
            if sink:
                sink.close()
            self.closed.set()


def connect(options: ServerOptions) -> socket.socket:
    sock = socket.create_connection((options.host, options.port), timeout=10)
    sock.settimeout(None)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def close(sock: socket.socket) -> None:
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def stream_video(sock: socket.socket, clip: media.Clip, options: ServerOptions) -> None:
    sock.sendall(media.media_packet(clip.config, config=True))
    if options.break_mode == "mid-payload":
        payload, key = clip.frames[0]
        sock.sendall(media.packet_header(len(payload), 0, key=key) + payload[: len(payload) // 2])
        return
    if options.break_mode == "oversized":
        sock.sendall(media.packet_header(OVERSIZED_PACKET_SIZE, 0, key=True) + b"\x00" * 64)
        return
    index = 0
    while True:
        for payload, key in clip.frames:
            sock.sendall(media.media_packet(payload, pts=index * 1_000_000 // clip.fps, key=key))
            index += 1
            if options.realtime:
                time.sleep(1 / clip.fps)
        if options.after != "loop":
            return


def stream_audio(sock: socket.socket, options: ServerOptions) -> None:
    packets = media.pcm_sine(options.audio_packets)
    pts = 0
    while True:
        for payload in packets:
            sock.sendall(media.media_packet(payload, pts=pts))
            pts += 20_000
            if options.realtime:
                time.sleep(0.02)
        if options.after != "loop":
            return


def run(options: ServerOptions) -> int:
    if options.video not in ("h264", "h265"):
        print(f"[server] ERROR: Unknown video codec: {options.video}", file=sys.stderr, flush=True)
        return 1
    width, height = video_size(options)
    clip = media.make_clip(options.video, width, height, options.frames, options.fps)
    log(f"Device: [Fake] {options.device_name} (Android 14)")

    video = connect(options)
    if options.only_video:
        log("connected video only, waiting")
        threading.Event().wait(options.linger)
        return 0
    audio = None
    if options.audio:
        audio = connect(options)
        audio.sendall(media.codec_id("raw"))
    control = connect(options)
    recorder = ControlRecorder(control, options.control_log)
    recorder.start()

    header = media.stream_header(options.device_name, options.video, width, height)
    if options.header_delay:
        time.sleep(options.header_delay)
    if options.header_bytes is not None:
        video.sendall(header[: options.header_bytes])
        close(video)
        recorder.closed.wait(options.linger)
        return 0
    video.sendall(header)

    media_threads = [threading.Thread(target=_guarded, args=(stream_video, video, clip, options), daemon=True)]
    if audio is not None:
        media_threads.append(threading.Thread(target=_guarded, args=(stream_audio, audio, options), daemon=True))
    for t in media_threads:
        t.start()
    for t in media_threads:
        t.join()
    if options.after == "close":
        close(video)
        if audio is not None:
            close(audio)
    recorder.closed.wait(options.linger)
    return 0


def _guarded(body, sock: socket.socket, *args) -> None:
    try:
        body(sock, *args)
    except OSError:
        pass  # the desktop went away; nothing left to send


def parse_args(argv: list[str]) -> ServerOptions:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--video", default="h264", help="video_codec: h264 or h265")
    p.add_argument("--audio", action="store_true")
    p.add_argument("--width", type=int, default=320)
    p.add_argument("--height", type=int, default=640)
    p.add_argument("--max-size", type=int, default=0)
    p.add_argument("--frames", type=int, default=10)
    p.add_argument("--fps", type=int, default=30)
    p.add_argument("--device-name", default="Fake Pixel")
    p.add_argument("--audio-packets", type=int, default=50)
    p.add_argument("--control-log")
    p.add_argument("--realtime", action="store_true")
    p.add_argument("--after", choices=AFTER_CHOICES, default="close")
    p.add_argument("--header-bytes", type=int)
    p.add_argument("--break", dest="break_mode", choices=BREAK_CHOICES)
    p.add_argument("--only-video", action="store_true")
    p.add_argument("--header-delay", type=float, default=0.0)
    p.add_argument("--linger", type=float, default=60.0)
    p.add_argument("--server-command", help="take video, audio, max_size and max_fps from this command line")
    a = vars(p.parse_args(argv))
    command = a.pop("server_command")
    if command:
        given = {k: v for k, v in a.items() if k not in ("video", "audio", "max_size", "fps")}
        return options_from_server_command(command, **given)
    return ServerOptions(**a)


if __name__ == "__main__":
    sys.exit(run(parse_args(sys.argv[1:])))
