#!/usr/bin/env bash
# The build finds MPICH whatever the plain `mpicc` and `mpiexec` are: here
# they are stand-ins of Open MPI's wrapper and launcher, first in PATH, whose
# include folder does not exist (Open MPI's runtime installed without its
# headers, as other packages bring it). The program's MPI-finding logic must
# still configure a target that links MPI, with MPICH and MPICH's launcher.
#   mpi_alternative_check.sh SOURCE_DIR CMAKE
set -u
src="$1"
cmake="${2:-cmake}"
work="$(mktemp -d "${TMPDIR:-/tmp}/kelvora_mpi_alt.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

cat >"$work/bin/mpicc" <<'WRAPPER'
#!/bin/sh
# Open MPI's compiler wrapper, as far as CMake asks it.
inc=/usr/lib/x86_64-linux-gnu/openmpi-not-installed/include
lib=/usr/lib/x86_64-linux-gnu/openmpi-not-installed/lib
for a in "$@"; do
  case "$a" in
    --showme:compile|-showme:compile) echo "-I$inc -pthread"; exit 0 ;;
    --showme:link|-showme:link) echo "-pthread -L$lib -lmpi"; exit 0 ;;
    --showme:incdirs|-showme:incdirs) echo "$inc"; exit 0 ;;
    --showme:libdirs|-showme:libdirs) echo "$lib"; exit 0 ;;
    --showme:libs|-showme:libs) echo "mpi"; exit 0 ;;
    --showme:version|-showme:version) echo "mpicc: Open MPI 4.1.4 (Language: C)"; exit 0 ;;
    --showme|-showme) echo "gcc -I$inc -pthread -L$lib -lmpi"; exit 0 ;;
  esac
done
exec gcc -I"$inc" -pthread "$@" -L"$lib" -lmpi
WRAPPER
cat >"$work/bin/mpiexec" <<'LAUNCHER'
#!/bin/sh
echo "mpiexec (OpenRTE) 4.1.4"
LAUNCHER
chmod +x "$work/bin/mpicc" "$work/bin/mpiexec"
ln -s mpicc "$work/bin/mpicc.openmpi"
ln -s mpiexec "$work/bin/mpirun"
ln -s mpiexec "$work/bin/mpiexec.openmpi"

PATH="$work/bin:$PATH" MPI_HOME= "$cmake" -S "$src/tests/cmake/mpi_probe" -B "$work/build" \
  -DKELVORA_SOURCE_DIR="$src" >"$work/configure.log" 2>&1
status=$?
fail() {
  echo "FAIL: $*"
  sed 's/^/    /' "$work/configure.log"
  exit 1
}
[ "$status" -eq 0 ] || fail "configuration with Open MPI's wrapper first in PATH failed (status $status)"
grep -q "Probe MPI compiler: .*mpich" "$work/configure.log" || fail "the MPI compiler is not MPICH's"
grep -q "Probe MPI libraries: .*mpich" "$work/configure.log" || fail "the MPI library is not MPICH's"
grep -q "MPI launcher: .*mpiexec\.\(mpich\|hydra\)" "$work/configure.log" || fail "the launcher is not MPICH's"
grep -q "openmpi" "$work/configure.log" && fail "something of Open MPI was taken"
echo "ok: MPICH found with Open MPI's wrapper first in PATH"
