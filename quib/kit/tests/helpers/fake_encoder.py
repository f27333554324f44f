#!/usr/bin/env python3
# Stands in for the encoder: writes its arguments NUL-separated to $FAKE_ENCODER_ARGS, leaves
# a partial output file and exits with $FAKE_ENCODER_EXIT.
import os, sys
with open(os.environ["FAKE_ENCODER_ARGS"], "wb") as out:
    out.write(b"\0".join(a.encode() for a in sys.argv[1:]))
with open(sys.argv[-1], "wb") as video:
    video.write(b"partial")
sys.exit(int(os.environ.get("FAKE_ENCODER_EXIT", "0")))
