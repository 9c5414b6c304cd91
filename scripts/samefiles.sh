#!/usr/bin/env bash
# Compares every output file of the examples and the end-to-end fixtures
# between two builds, apart from time lines.
#
#   scripts/samefiles.sh OLD_BINARY NEW_BINARY
#
# Runs a set of unattended analyses (the example of examples/, and runs like
# those of tests/e2e/ on the fixtures of tests/data/: distances only and
# likelihood mapping, uniform, Gamma, invariable and mixed rates, on
# nucleotides, doublets, amino acids and binary data, with parameters
# estimated on the NJ tree, on quartets and on a user tree, and the model
# selection on the NJ tree and on a user tree) once with each
# program, each run in a directory of its own. Every file a run leaves behind,
# its standard output and its standard error are compared, leaving out the
# lines that carry the date or the time taken. Standard output is compared
# without the tree reader's "XXX allocating" lines, one per tree read from
# text: the NJ tree of the parameter estimation is no longer read from text,
# so their number differs between builds from before and after that. The
# report's command line (it names the program compared) and its seed line
# (added later; the seed is compared on standard output) are left out too, and
# so are the tree pictures (PREFIX.tree.svg, added later) when only the new
# build writes them, with their line in the list of files on standard output. Prints
# one line per run and exits with status 1 when any file differs. With KW_SAMEFILES_KEEP set the
# run directories are kept (and named at the end).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BINARY NEW_BINARY" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
for b in "$old" "$new"; do
  [ -x "$b" ] || { echo "no program at $b" >&2; exit 2; }
done
data=$root/tests/data
examples=$root/examples

work=$(mktemp -d)
if [ -z "${KW_SAMEFILES_KEEP:-}" ]; then
  trap 'rm -rf "$work"' EXIT
fi

# One run a line: name | alignment | user tree or - | options | menu keys
# (the keys separated by blanks, one per line of the parameter file).
runs=$(cat <<'EOF'
example|examples/hivrt8.codon.phy|-|-randseed=1|b w y
dist_hky|brown5.dna.phy|-|-wtstv -weditdist -wsitefreqs -wmxsf|k k k y
dist_tn_gamma|brown5.dna.phy|-||k k k m w y
dist_gtr_tworates|brown5.dna.phy|-|-wsnex|k k k m m w w y
dist_doublets|hivrt8.codon.phy|-||k k k m m m y
dist_doublets_sym|hivrt8.codon.phy|-||k k k m m m s y
dist_codon1_mixed|hivrt8.codon.phy|-||k k k h w w w y
dist_aa_auto|hivrt8.aa.phy|-|-wtstv -weditdist|k k k y
dist_aa_dayhoff_gamma|hivrt8.aa.phy|-||k k k m w y
dist_aa_mtrev|hivrt8.aa.phy|-||k k k m m m y
dist_aa_blosum|hivrt8.aa.phy|-||k k k m m m m y
dist_aa_vt|hivrt8.aa.phy|-||k k k m m m m m y
dist_aa_wag_mixed|hivrt8.aa.phy|-||k k k m m m m m m w w w y
dist_aa_vt_inv|rl5_21.aa.phy|-||k k k m m m m m m m w w y
dist_binary_gamma|hymenoptera107.bin.phy|-||k k k w y
dist_quartets_ts|lungfish17.dna.phy|-|-randseed=5|k k k x y
dist_quartets_tn_gamma|lysozyme7.codon.phy|-|-randseed=5|k k k m x w y
dist_approx_gamma|lungfish17.dna.phy|-||k k k e w y
dist_fixed_values|brown5.dna.phy|-||k k k t 3.5 w w w i 0.2 a 0.7 c 6 y
dist_printrmat_tn_gamma|brown5.dna.phy|-|-printrmat|k k k m w y
dist_printrmat_quartets|lungfish17.dna.phy|-|-printrmat|k k k x w y
usertree_printrmat|lysozyme7.codon.phy|lysozyme7.tre|-printrmat|w y
dist_nucleic54_gamma|nucleic54.dna.phy|-||k k k w y
dist_erythrocyte4|erythrocyte4.dna.phy|-||k k k w y
lmap_erythrocyte4|erythrocyte4.dna.phy|-||b w y
guess_dna|brown5.dna.phy|-||w y
guess_aa|hivrt8.aa.phy|-||w y
guess_binary|hymenoptera107.bin.phy|-||w n 20 y
usertree_brown5|brown5.dna.phy|brown5.tre||w y
usertree_lysozyme|lysozyme7.codon.phy|lysozyme7.tre||w w w y
usertree_rl5|rl5_21.aa.phy|rl5_21.tre||w y
lmap_all_approx|hivrt8.codon.phy|-|-randseed=11 -wlmaptab|b y
lmap_two_exact|hivrt8.codon.phy|-|-randseed=11 -wlmaptab|b v g 2 a a a a b b b b y
lmap_three_sampled|hivrt8.codon.phy|-|-randseed=11 -wlmaptab|b g 3 a a b b c c c x n 30 y
lmap_four|hivrt8.codon.phy|-|-randseed=11 -wlmaptab|b g 4 a a b b c c d d y
lmap_four_sampled|hivrt8.codon.phy|-|-randseed=11 -wlmaptab|b g 4 a x b b c c d d n 25 y
lmap_brown_exact|brown5.dna.phy|-|-randseed=11 -wlmaptab|b y
lmap_brown_sampled|brown5.dna.phy|-|-randseed=11 -wlmaptab|b n 12 y
lmap_brown_two_sampled|brown5.dna.phy|-|-randseed=11 -wlmaptab|b v g 2 a a b b b n 20 y
lmap_lungfish_threads3|lungfish17.dna.phy|-|-randseed=99 -wlmaptab -wsitefreqs -threads=3|b n 0 y
lmap_lungfish_one|lungfish17.dna.phy|-|-randseed=99 -wlmaptab -wsitefreqs -threads=1|b n 0 w y
lmap_hiv_sampled_all|hivrt8.codon.phy|-|-randseed=99 -wlmaptab -threads=0|b n 60 y
lmap_hiv_two_gamma|hivrt8.codon.phy|-|-randseed=99 -wlmaptab|b g 2 a a a b b x b b w y
lmap_aa_gamma|hivrt8.aa.phy|-|-randseed=3 -wlmaptab|b w y
lmap_binary|hymenoptera107.bin.phy|-|-randseed=3|b n 200 y
lmap_doublets|lysozyme7.codon.phy|-|-randseed=3|b m m m y
puzzling_default|brown5.dna.phy|-|-randseed=2|y
puzzling_outputs|hivrt8.codon.phy|-|-randseed=17 -wallptrees -wsf -wallnex -wsl -wsr -wmxsf -wlmaptab -wqf|w n 300 j j u y
puzzling_lungfish|lungfish17.dna.phy|-|-randseed=3|n 500 y
puzzling_protein|rl5_21.aa.phy|-|-randseed=3 -sub50|n 300 y
modelselect_nj_bic|brown5.dna.phy|-|-modelselect|y
modelselect_user_aicc|brown5.dna.phy|brown5.tre|-modelselect=AICc|w y
modelselect_aa_aic|hivrt8.aa.phy|-|-modelselect=AIC|y
EOF
)

# Runs program $2 for the run described by line $3 in directory $1.
runone() {
  local dir=$1 bin=$2 line=$3
  local name file tree opts keys
  IFS='|' read -r name file tree opts keys <<<"$line"
  mkdir -p "$dir"
  case "$file" in
    examples/*) cp "$root/$file" "$dir/data.phy" ;;
    *) cp "$data/$file" "$dir/data.phy" ;;
  esac
  local args=(-param=params)
  # shellcheck disable=SC2206
  [ -n "$opts" ] && args+=($opts)
  [ "$opts" = "${opts/-randseed/}" ] && args+=(-randseed=1)
  args+=(data.phy)
  if [ "$tree" != "-" ]; then
    cp "$data/$tree" "$dir/data.tre"
    args+=(data.tre)
  fi
  tr ' ' '\n' <<<"$keys" >"$dir/params"
  (cd "$dir" && "$bin" "${args[@]}" >stdout.txt 2>stderr.txt </dev/null; echo $? >status.txt) || true
}

# Every line of a file except those that carry the date or a time taken
# (and, on standard output, the tree reader's allocation lines).
withouttimes() {
  local skip=(-e '^%%CreationDate:' -e '^Date and time:' -e '^Runtime ('
    -e '^The parameter estimation took' -e '^The ML step took' -e '^The puzzling step took'
    -e '^The computation took' -e '^     including input' -e 'completed (remaining time:'
    -e '^Command line: ' -e '^Random number seed: ')
  [ "$(basename "$1")" = stdout.txt ] &&
    skip+=(-e '^XXX allocating .* bytes RAM' -e '^       Tree pictures (SVG):  ')
  grep -a -v "${skip[@]}" "$1" || true
}

# Both programs on every run, as many at a time as there are processors.
jobs=0
while IFS= read -r line; do
  [ -z "$line" ] && continue
  for which in old new; do
    if [ "$which" = old ]; then bin=$old; else bin=$new; fi
    runone "$work/$which/${line%%|*}" "$bin" "$line" &
    jobs=$((jobs + 1))
    if [ "$jobs" -ge "$(nproc)" ]; then
      wait -n
      jobs=$((jobs - 1))
    fi
  done
done <<<"$runs"
wait

status=0
while IFS= read -r line; do
  [ -z "$line" ] && continue
  name=${line%%|*}
  a=$work/old/$name
  b=$work/new/$name
  differ=()
  files=$( (cd "$a" && ls -A; cd "$b" && ls -A) | sort -u)
  for f in $files; do
    if [ ! -e "$a/$f" ] && [ -e "$b/$f" ] && [[ "$f" == *.tree.svg ]]; then
      continue
    elif [ ! -e "$a/$f" ] || [ ! -e "$b/$f" ]; then
      differ+=("$f (only one build wrote it)")
    elif ! cmp -s <(withouttimes "$a/$f") <(withouttimes "$b/$f"); then
      differ+=("$f")
    fi
  done
  count=$(wc -w <<<"$files")
  if [ ${#differ[@]} -eq 0 ]; then
    printf 'same      %-28s %2d files (status %s)\n' "$name" "$count" "$(cat "$a/status.txt")"
  else
    status=1
    printf 'DIFFERENT %-28s %s\n' "$name" "${differ[*]}"
    for f in "${differ[@]}"; do
      [ -e "$a/$f" ] && [ -e "$b/$f" ] &&
        diff <(withouttimes "$a/$f") <(withouttimes "$b/$f") | head -10 | sed 's/^/    /' || true
    done
  fi
done <<<"$runs"
[ -n "${KW_SAMEFILES_KEEP:-}" ] && echo "runs kept in $work"
exit $status
