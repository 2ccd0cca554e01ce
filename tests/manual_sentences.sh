#!/usr/bin/env bash
# Fails where a sentence of the manual page $1 (mdoc source) runs past $2 words (40 unless given),
# and names each such sentence by its line: a user reads the page, not a contract. The examples
# and the displays (the messages, commands and output shown as they are) are no sentences of the
# text, and are left out; so are the section headings and the list's tags.
# Usage: tests/manual_sentences.sh PAGE [MOST]
set -euo pipefail
page=${1:?usage: tests/manual_sentences.sh PAGE [MOST]}
most=${2:-40}
awk -v most="$most" -v page="$page" '
  function finish() {
    if (words > most) {
      printf "%s:%d: %d words: %s...\n", page, from, words, opening
      long++
    }
    words = 0
    opening = ""
  }
  # A word of the text, where the reader sees one; a sentence ends with the word that ends in
  # its full stop (an ellipsis is none).
  function take(token) {
    if (token ~ /[[:alnum:]]/) {
      if (words == 0) from = NR
      if (++words <= 8) opening = opening (words > 1 ? " " : "") token
    }
    if (token ~ /[.?!]["'\'')]*$/ && token !~ /\.\.\.$/) finish()
  }
  /^\.\\"/ { next }
  /^\.Sh / { finish(); section = $2; next }
  section == "EXAMPLES" { next }
  /^\.Bd / { finish(); display = 1; next }
  /^\.Ed/ { display = 0; next }
  display { next }
  # Paragraphs, lists and their tags, and the page header, end a sentence and hold none.
  /^\.(Ss|Pp|It|Bl|El|Dd|Dt|Os)( |$)/ { finish(); next }
  /^\./ {
    for (i = 1; i <= NF; i++) {
      token = (i == 1) ? substr($1, 2) : $i
      if (token ~ /^[A-Z][a-z][a-z]?$/) {  # a macro
        if (token == "Xr") { take($(i + 1) "(" $(i + 2) ")"); i += 2 }
        if (token == "Ns") i++             # the next token is glued to the word before
        if (token == "Nm") take("repdigit")
        continue
      }
      take(token)
    }
    next
  }
  { for (i = 1; i <= NF; i++) take($i) }
  END {
    finish()
    if (long > 0) {
      printf "%s: sentences past %d words: %d\n", page, most, long
      exit 1
    }
  }
' "$page"
