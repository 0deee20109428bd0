"""Stand-in for the Kokoro Swedish package: speaks every item as a short tone."""
from stub_support import linger, record, scenario, tone, write_wav

RATE = 24000


class SwedishKokoro:
    repo = "stub/kokoro-sv"

    def __init__(self, device):
        record("SwedishKokoro", device=device)
        self.calls = 0

    def speak(self, text, voice, speed, out):
        self.calls += 1
        record("speak", text=text, voice=voice, speed=speed, out=out)
        if scenario() == "fail-speak":
            raise RuntimeError("the voice " + voice + " could not speak")
        if scenario() in ("linger", "linger-ignoring-stop"):
            linger()
        if scenario() == "skip-output" and self.calls == 2:
            return
        write_wav(out, tone(text, RATE), RATE)
