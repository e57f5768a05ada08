"""Runs one `ostx sheet` verb over many cases in one process (its --cases mode), for the check
scripts."""
import subprocess


def run_cases(ostx, verb_args, cases, seconds=120):
    """`ostx VERB_ARGS... --cases -` with one case a line on standard input (a case is a text or
    a tuple of fields, joined by tabs); returns one (status, output lines) per case."""
    lines = ["\t".join(c) if isinstance(c, (tuple, list)) else c for c in cases]
    run = subprocess.run([ostx] + list(verb_args) + ["--cases", "-"],
                         input="".join(line + "\n" for line in lines), capture_output=True,
                         text=True, timeout=seconds)
    answers, block = [], []
    for line in run.stdout.split("\n")[:-1]:
        head, _, status = line.partition("\t")
        if head == "end" and status.isdigit():
            answers.append((int(status), block))
            block = []
        else:
            block.append(line)
    if len(answers) != len(lines):
        raise RuntimeError(f"ostx answered {len(answers)} of {len(lines)} cases "
                           f"(status {run.returncode}): {run.stderr}")
    return answers
