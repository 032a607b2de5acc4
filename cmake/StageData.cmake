# Stages data/ into the program folder. Every top-level entry of data/ is
# replaced whole, so files dropped or moved into an archive do not linger;
# what a run writes there (logs, profile, snapshots) is left alone.
file(GLOB entries RELATIVE ${SRC} ${SRC}/*)
foreach(e ${entries})
  file(REMOVE_RECURSE ${DST}/${e})
  file(COPY ${SRC}/${e} DESTINATION ${DST})
endforeach()
