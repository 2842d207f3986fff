# What a user might write instead of scoreconv: the same conversion in awk.
# Usage: mawk -v game=GALAXY -v stamp=12-20-2026 -f convert.awk GALAXY.SCO
# Writes GAME.BKP and GAME.EXP and echoes each record; the caller renames.
BEGIN { RS = "\r\n"; backup = game ".BKP"; staging = game ".EXP" }
$0 == "" { next }
{
  line = $0
  if (substr(line, 1, 1) == "\"") {
    close_at = index(substr(line, 2), "\"")
    name = substr(line, 2, close_at - 1)
    rest = substr(line, close_at + 2)
    sub(/^[ \t]*,/, "", rest)
  } else {
    comma = index(line, ",")
    name = substr(line, 1, comma - 1)
    rest = substr(line, comma + 1)
  }
  sub(/^[ \t]+/, "", name); sub(/[ \t]+$/, "", name)
  score = rest + 0
  text = (score < 0 ? "-" : " ") sprintf("%.0f", score < 0 ? -score : score) " "
  padded = sprintf("%-30s", name)
  printf "%s,%s\r\n", padded, text > backup
  printf "%s,%s,%s\r\n", padded, text, stamp > staging
  printf "%s%12s%-14s%s\n", padded, "", text, stamp
}
