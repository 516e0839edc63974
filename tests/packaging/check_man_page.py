#!/usr/bin/env python3
"""Checks the manual page against the program's own usage text.

    check_man_page.py PROGRAM PAGE

- The OPTIONS section has one entry per option of `PROGRAM --help`, and no
  other: each entry's tag, once its fonts and escapes are dropped, reads as the
  option and its argument read in the usage text's first column
  (`--mode 1|2|train|evaluate`, `-C DIR`).
- Every option the page names elsewhere, in bold (the synopsis, the running
  text) or on a command line of its examples, is one the program has.
- The version in the page's title line is the one `PROGRAM --version` shows.

Exit status 0 when all hold, 1 with one line per fault otherwise.
"""

import re
import subprocess
import sys

# A word that is an option: --name (its value after = dropped) or -X (a value
# written directly after it dropped).
LONG_OPTION = re.compile(r"^--[A-Za-z0-9][A-Za-z0-9-]*")
SHORT_OPTION = re.compile(r"^-[A-Za-z]")
# A font change: \fB, \f(CW, \f[CB].
FONT = r"\\f(\[[^]]*\]|\(..|.)"


def option_name(word):
    match = LONG_OPTION.match(word) or SHORT_OPTION.match(word)
    return match.group(0) if match else None


def run(program, argument):
    result = subprocess.run([program, argument], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{program} {argument}: status {result.returncode}: {result.stderr.strip()}")
    return result.stdout


def usage_heads(usage):
    """The first column of every option line of the usage text."""
    heads = []
    for line in usage.splitlines():
        if re.match(r"^[ \t]+-", line):
            heads.append(re.split(r"\s{2,}", line.strip())[0])
    return heads


def plain(text):
    """Roff text as it reads: fonts dropped, escaped characters as themselves."""
    text = re.sub(FONT, "", text)
    text = text.replace("\\-", "-").replace("\\~", " ").replace("\\ ", " ")
    text = text.replace("\\&", "").replace("\\%", "").replace("\\e", "\\")
    return text


def macro_arguments(line):
    """The arguments of a macro line: separated by blanks; a double-quoted one
    may hold blanks, and "" in it stands for one double quote."""
    arguments = []
    rest = line.split(None, 1)[1] if " " in line else ""
    i = 0
    while i < len(rest):
        if rest[i] == " ":
            i += 1
        elif rest[i] == '"':
            i += 1
            argument = ""
            while i < len(rest):
                if rest.startswith('""', i):
                    argument += '"'
                    i += 2
                elif rest[i] == '"':
                    i += 1
                    break
                else:
                    argument += rest[i]
                    i += 1
            arguments.append(argument)
        else:
            end = rest.find(" ", i)
            end = len(rest) if end < 0 else end
            arguments.append(rest[i:end])
            i = end
    return arguments


def inline(line):
    """A page line with its font macro, if any, turned into inline font
    changes (.BR a b reads as \\fBa\\fRb\\fR); other macro lines give nothing."""
    if not line.startswith("."):
        return line
    name = line.split()[0][1:]
    arguments = macro_arguments(line)
    if name in ("B", "I"):
        return f"\\f{name}" + " ".join(arguments) + "\\fR"
    if len(name) == 2 and set(name) <= set("BIR"):
        # Alternating fonts: argument i takes the font name[i % 2], and the
        # arguments are set without blanks between them.
        return "".join(f"\\f{name[i % 2]}{a}" for i, a in enumerate(arguments)) + "\\fR"
    return ""


def bold_words(line):
    """The words that a page line sets in bold, where a word starts in bold
    (the -of- of \\fIKK\\fB-of- is no word of its own)."""
    text = inline(line)
    words = []
    for span in re.finditer(r"\\fB(.*?)(?=\\f|$)", text):
        before = text[:span.start()]
        while re.search(FONT + "$", before):
            before = re.sub(FONT + "$", "", before)
        parts = span.group(1).split()
        if parts and span.group(1)[0] not in " \t" and before and before[-1] not in " \t([|\"":
            parts = parts[1:]
        words += parts
    return [plain(word).strip(",.;:()[]|") for word in words]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, page_path = sys.argv[1], sys.argv[2]
    usage = run(program, "--help")
    # The first line of --version is the name and version; the lines after
    # it say how the program was built.
    version = run(program, "--version").splitlines()[0].strip()
    heads = usage_heads(usage)
    options = set()
    for head in heads:
        for word in head.replace(",", " ").split():
            if option_name(word) == word:
                options.add(word)
    if not options:
        sys.exit(f"{program} --help lists no options")

    with open(page_path, encoding="utf-8") as page:
        lines = [line.rstrip("\n") for line in page]
    faults = []
    section = None
    tags = []
    in_example = False
    for number, line in enumerate(lines):
        if line.startswith(('.\\"', "'\\\"")):
            continue
        where = f"{page_path}:{number + 1}"
        if line.startswith(".TH "):
            arguments = macro_arguments(line)
            if len(arguments) < 4 or arguments[3] != version:
                faults.append(f"{where}: the title line says {arguments[3:4]}, "
                              f"the program says {version!r}")
        if line.startswith(".SH"):
            section = " ".join(macro_arguments(line))
        if line.startswith(".EX"):
            in_example = True
        elif line.startswith(".EE"):
            in_example = False
        if section == "OPTIONS" and number > 0 and lines[number - 1].startswith(".TP"):
            if line.startswith("."):
                faults.append(f"{where}: an option tag is written with a macro; write it "
                              "inline, as the other tags are")
            else:
                tags.append(plain(line).strip())
            continue
        named = bold_words(line)
        if in_example:
            for command in plain(line).split("&&"):
                words = command.split()
                if words and words[0] == "tormil":
                    named += words[1:]
        for word in named:
            name = option_name(word)
            if name and name not in options:
                faults.append(f"{where}: names {name}, which {program} --help does not list")

    for head in heads:
        if head not in tags:
            faults.append(f"usage option '{head}' has no OPTIONS entry in the page")
    for tag in tags:
        if tag not in heads:
            faults.append(f"OPTIONS entry '{tag}' is not an option of the usage text")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(tags)} OPTIONS entries, the same as the usage text's options; version {version}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
