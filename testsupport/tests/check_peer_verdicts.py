#!/usr/bin/python3
"""The python side of the peers' kept answers: an in-process reader's answer is kept and taken,
asked again for new contents, refused when edited, and only plain values are kept."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def main():
    with tempfile.TemporaryDirectory() as scratch:
        os.environ["OSTX_PEER_VERDICTS"] = os.path.join(scratch, "store")
        os.environ["OSTX_PEERS"] = "cached"
        os.environ["OSTX_PEER_KEPT_ROOT"] = scratch
        import peer_verdicts as p
        source = os.path.abspath(__file__)
        path = os.path.join(scratch, "book.txt")
        with open(path, "w") as f:
            f.write("a,b\n")
        calls = []

        def reader(name):
            calls.append(name)
            with open(name) as f:
                return {(0, 0): tuple(f.read().strip().split(",")), "n": None}

        first = p.call("reader", reader, [path], ["coreutils"], [source])
        again = p.call("reader", reader, [path], ["coreutils"], [source])
        assert first == again == {(0, 0): ("a", "b"), "n": None}, again
        assert len(calls) == 1, calls
        with open(path, "w") as f:
            f.write("c\n")
        assert p.call("reader", reader, [path], ["coreutils"], [source])[(0, 0)] == ("c",)
        assert len(calls) == 2, calls

        kept = [os.path.join(d, n) for d, _, names in os.walk(p.STORE) for n in names]
        assert len(kept) == 2, kept
        import json
        for target in kept:
            with open(target) as f:
                record = json.load(f)
            record["value"] = p._text(repr({(0, 0): ("d",), "n": None}).encode("utf-8"))
            with open(target, "w") as f:
                json.dump(record, f)
        try:
            p.call("reader", reader, [path], ["coreutils"], [source])
            raise AssertionError("an edited answer was taken")
        except p.EditedVerdict as e:
            assert "seal" in str(e) and "tools/test.sh --full" in str(e), e

        # A value that would not read back equal (NaN is not equal to itself) is answered but
        # never kept half-right: each call asks the reader again.
        odd_calls = []

        def odd(name):
            odd_calls.append(name)
            return {"x": float("nan")}

        before = sum(len(n) for _, _, n in os.walk(p.STORE))
        for _ in range(2):
            value = p.call("odd", odd, [path], ["coreutils"], [source])
            assert list(value) == ["x"] and value["x"] != value["x"], value
        assert len(odd_calls) == 2, odd_calls
        assert sum(len(n) for _, _, n in os.walk(p.STORE)) == before
        # A file outside the corpus and the source tree (a check's own save) is never kept.
        del os.environ["OSTX_PEER_KEPT_ROOT"]
        before = sum(len(n) for _, _, n in os.walk(p.STORE))
        p.call("reader", reader, [path], ["coreutils"], [source])
        p.call("reader", reader, [path], ["coreutils"], [source])
        assert len(calls) == 4, calls
        assert sum(len(n) for _, _, n in os.walk(p.STORE)) == before
        os.environ["OSTX_PEER_KEPT_ROOT"] = scratch
        os.environ["OSTX_PEERS"] = "refresh"
        p.call("reader", reader, [path], ["coreutils"], [source])
        assert len(calls) == 5, calls
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
