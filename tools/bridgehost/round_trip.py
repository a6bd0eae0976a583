#!/usr/bin/env python3
"""Starts the bridge host, plays the page's part over its loopback protocol and checks one full round: the page
announces itself, receives the full state, acknowledges its revision both ways the page does, and a native call
comes back answered."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.request


def get(base, path):
    with urllib.request.urlopen(base + path, timeout=10) as response:
        return response.status, response.headers.get("Content-Type"), response.read()


def send(base, end, message):
    body = json.dumps(message).encode()
    request = urllib.request.Request(f"{base}__page/{end}/send", data=body, method="POST")
    with urllib.request.urlopen(request, timeout=10) as response:
        assert response.status == 200


def poll_until(base, end, wanted, limit=10.0):
    """Evaluates nothing; answers every script as a page would and returns the first one that contains `wanted`."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        _, _, body = get(base, f"__page/{end}/poll")
        found = None
        for script in json.loads(body):
            send(base, end, {"type": "result", "id": script["id"], "ok": True, "error": ""})
            if found is None and wanted in script["script"]:
                found = script["script"]
        if found is not None:
            return found
    raise AssertionError(f"no script with {wanted!r} within {limit} s")


def emitted(script, event):
    quoted = re.search(r"emitByBackend\('" + re.escape(event) + r"', (\".*\")\); }", script, re.S).group(1)
    return json.loads(json.loads(quoted))


def main(host_binary):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, APPDATA=home, TMPDIR=home)
        host = subprocess.Popen([host_binary, "--port", "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                text=True)
        try:
            line = host.stdout.readline()
            assert line.startswith("listening "), line
            base = line.split()[1]

            status, kind, page = get(base, "?end=0")
            assert status == 200 and kind.startswith("text/html"), kind
            assert page.startswith(b"<!doctype html>\r\n<html"), page[:40]
            assert b'<script src="/__page/juce.js"></script>' in page
            status, kind, font = get(base, "fonts/InterVariable.woff2")
            assert kind == "font/woff2" and font[:4] == b"wOF2"
            _, _, shim = get(base, "__page/juce.js")
            assert b"setParameterValue" in shim and b"performAbAction" in shim

            send(base, 0, {"type": "event", "id": "brnnckPageLoaded", "payload": base})
            full = poll_until(base, 0, "brnnckOnFullStateChanged(")
            state = json.loads(full[full.index("brnnckOnFullStateChanged(") + 25: full.rindex(");")])
            revision = state["stateRevision"]
            assert revision >= 1 and state["source"] == "apvts" and "gains" in state, state

            send(base, 0, {"type": "event", "id": "__juce__invoke",
                           "payload": {"name": "acknowledgeStateRevision", "params": [revision], "resultId": 7}})
            answer = emitted(poll_until(base, 0, "__juce__complete"), "__juce__complete")
            assert answer == {"promiseId": 7, "result": {"ok": True, "acknowledgedRevision": revision}}, answer

            send(base, 0, {"type": "event", "id": "brnnckStateApplied", "payload": revision})
            line = host.stdout.readline()
            assert line.strip() == f"end 0 acknowledged {revision}", line

            send(base, 0, {"type": "event", "id": "__juce__invoke",
                           "payload": {"name": "getPresetState", "params": [], "resultId": 8}})
            answer = emitted(poll_until(base, 0, "__juce__complete"), "__juce__complete")
            assert answer["promiseId"] == 8 and answer["result"]["items"][0]["name"] == "Init", answer
        finally:
            host.stdin.close()
            assert host.wait(timeout=20) == 0
    print("round trip ok")


if __name__ == "__main__":
    main(sys.argv[1])
