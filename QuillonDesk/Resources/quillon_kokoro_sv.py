"""Speaks Quillon transcripts with the Kokoro Swedish engine.

--prepare MARKER   fetches the engine and its ten voices, then writes MARKER
--manifest FILE    writes one WAV file per item of the JSON job FILE

Quillon writes this file before every run, so it always matches the application.
"""
import argparse
import json
from pathlib import Path

import torch
from huggingface_hub import hf_hub_download
from kokoro_sv import SwedishKokoro

VOICES = ["Stina", "Björn", "Alice", "Lars", "Elsa", "Nils", "Ebba", "Anton", "Greta", "Oskar"]
DEFAULT_VOICE = "Stina"
READY_TEXT = "Kokoro Swedish 0.1.0 ready\n"


def main():
    device = "mps" if torch.backends.mps.is_available() else "cpu"
    # The engine loads (and on the first run downloads) its model before anything else.
    engine = SwedishKokoro(device=device)

    parser = argparse.ArgumentParser(description="Kokoro Swedish speech for Quillon")
    parser.add_argument("--prepare", metavar="MARKER")
    parser.add_argument("--manifest", metavar="FILE")
    args = parser.parse_args()

    if args.prepare:
        for name in VOICES:
            hf_hub_download(repo_id=engine.repo, filename="voices/" + name + ".pt")
        Path(args.prepare).write_text(READY_TEXT, encoding="utf-8")
        return

    if args.manifest:
        manifest = json.loads(Path(args.manifest).read_text(encoding="utf-8"))
        items = manifest["items"]
        for index, item in enumerate(items):
            output = Path(item["output"])
            output.parent.mkdir(parents=True, exist_ok=True)
            engine.speak(
                item["text"],
                voice=item.get("voice", DEFAULT_VOICE),
                speed=float(item.get("speed", 1.0)),
                out=str(output),
            )
            print(json.dumps({"completed": index + 1, "total": len(items)}), flush=True)
        return

    parser.error("--prepare or --manifest is required")


if __name__ == "__main__":
    main()
