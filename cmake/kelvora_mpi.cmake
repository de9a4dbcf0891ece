# Finds MPICH, the MPI the program is built and run with, and the launcher
# that belongs to it.
#
# On Debian the plain names `mpicc` and `mpiexec` are alternatives that any
# MPI installed alongside may own: another package can make them Open MPI's
# (whose headers may not even be installed), and FindMPI follows the first
# `mpicc` it meets. MPICH's own wrapper is looked up by its own name first and
# handed to FindMPI, so the alternatives and PATH order do not matter. Set
# MPI_C_COMPILER on the command line to use another wrapper on purpose.
if(NOT MPI_C_COMPILER)
  find_program(KELVORA_MPICH_CC NAMES mpicc.mpich
               PATHS /usr/bin /usr/lib64/mpich/bin /usr/lib/mpich/bin NO_CACHE)
  if(KELVORA_MPICH_CC)
    set(MPI_C_COMPILER "${KELVORA_MPICH_CC}" CACHE FILEPATH "MPI compiler wrapper (MPICH's own)")
    get_filename_component(_kelvora_mpich_dir "${KELVORA_MPICH_CC}" DIRECTORY)
    if(NOT MPIEXEC_EXECUTABLE)
      find_program(_kelvora_mpich_exec NAMES mpiexec.mpich mpiexec.hydra
                   HINTS "${_kelvora_mpich_dir}" NO_DEFAULT_PATH NO_CACHE)
      if(_kelvora_mpich_exec)
        set(MPIEXEC_EXECUTABLE "${_kelvora_mpich_exec}" CACHE FILEPATH "MPI launcher (MPICH's own)")
      endif()
    endif()
  endif()
endif()
find_package(MPI REQUIRED COMPONENTS C)
# The launcher of the MPI the program is built with, found beside its
# compiler wrapper: on Debian `mpiexec` is an alternative that may belong to
# another MPI installed alongside (mpiexec.mpich next to mpicc.mpich).
if(NOT KELVORA_MPIEXEC)
  set(_kelvora_launcher_names)
  if(MPI_C_COMPILER)
    get_filename_component(_kelvora_mpicc "${MPI_C_COMPILER}" REALPATH)
    get_filename_component(_kelvora_mpicc_dir "${_kelvora_mpicc}" DIRECTORY)
    get_filename_component(_kelvora_mpicc_name "${_kelvora_mpicc}" NAME)
    if(_kelvora_mpicc_name MATCHES "^mpicc(\\..+)$")
      list(APPEND _kelvora_launcher_names "mpiexec${CMAKE_MATCH_1}")
    endif()
  endif()
  if("${MPI_C_LIBRARIES}" MATCHES "mpich")
    list(APPEND _kelvora_launcher_names mpiexec.mpich mpiexec.hydra)
  elseif("${MPI_C_LIBRARIES}" MATCHES "openmpi")
    list(APPEND _kelvora_launcher_names mpiexec.openmpi)
  endif()
  if(_kelvora_launcher_names)
    find_program(KELVORA_MPIEXEC NAMES ${_kelvora_launcher_names} HINTS "${_kelvora_mpicc_dir}" NO_CACHE)
  endif()
  if(NOT KELVORA_MPIEXEC AND MPIEXEC_EXECUTABLE)
    get_filename_component(KELVORA_MPIEXEC "${MPIEXEC_EXECUTABLE}" REALPATH)
  endif()
  set(KELVORA_MPIEXEC "${KELVORA_MPIEXEC}" CACHE FILEPATH "Launcher of the MPI the program is built with")
endif()
message(STATUS "MPI launcher: ${KELVORA_MPIEXEC}")
