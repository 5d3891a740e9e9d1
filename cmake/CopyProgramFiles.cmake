# Copies the delivered program files (resources/program) into the program folder.
# Files the user may edit there (KEEP, a ;-list of paths relative to the folder, such
# as DB/Contract.html) are copied only when missing, so a rebuild never overwrites them.
#   cmake -DSOURCE=<dir> -DTARGET=<dir> -DKEEP=<list> -P CopyProgramFiles.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(f IN LISTS files)
  if(f IN_LIST KEEP AND EXISTS "${TARGET}/${f}")
    continue()
  endif()
  get_filename_component(dir "${TARGET}/${f}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${SOURCE}/${f}" "${TARGET}/${f}" ONLY_IF_DIFFERENT)
endforeach()
