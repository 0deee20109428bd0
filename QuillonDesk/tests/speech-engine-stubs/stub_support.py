"""Shared by the stand-ins for the engines' Python packages: the call log the tests read, the
scenario the test chose, and WAV writing without any outside package."""
import json
import math
import os
import signal
import struct
import time
import wave


def scenario():
    return os.environ.get("STUB_SCENARIO", "")


def record(call, **details):
    path = os.environ.get("STUB_LOG")
    if not path:
        return
    with open(path, "a", encoding="utf-8") as log:
        log.write(json.dumps(dict(call=call, **details), ensure_ascii=False) + "\n")


def tone(text, rate):
    """0.2 seconds of a tone whose pitch follows the text's length."""
    frequency = 200 + 20 * (len(text) % 40)
    return [0.5 * math.sin(2 * math.pi * frequency * i / rate) for i in range(int(rate * 0.2))]


def write_wav(path, samples, rate):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


def linger():
    """Keeps the process busy until the test stops it; under the scenario "linger-ignoring-stop"
    a terminate request changes nothing, so only a kill ends it. Records the process id."""
    if scenario() == "linger-ignoring-stop":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    record("linger", pid=os.getpid())
    time.sleep(60)
