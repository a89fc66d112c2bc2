# The program's translations (Qt Linguist). The .ts files under resources/translations are the sources:
# `tessaly_lupdate` refreshes them from the code and the forms, lrelease compiles them into .qm files
# that the executable carries, beside Qt's own translations of the standard dialog buttons. A cross
# build uses the build machine's tools: the translations are the same for every target.
set(TESSALY_LANGUAGES de fr es pt_BR it pl ru ja zh_CN)
set(TESSALY_TS_DIR ${PROJECT_SOURCE_DIR}/resources/translations)

find_program(TESSALY_LUPDATE lupdate HINTS /usr/lib/qt6/bin NO_CMAKE_FIND_ROOT_PATH)
find_program(TESSALY_LRELEASE lrelease HINTS /usr/lib/qt6/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(TESSALY_LCONVERT lconvert HINTS /usr/lib/qt6/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(TESSALY_QT_TRANSLATIONS qtbase_de.qm HINTS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)

if(TESSALY_LUPDATE)
  # scripts/lupdate.sh holds the one lupdate command (scripts/check-translations.sh runs it on a copy).
  add_custom_target(tessaly_lupdate COMMAND ${CMAKE_COMMAND} -E env LUPDATE=${TESSALY_LUPDATE}
                    ${PROJECT_SOURCE_DIR}/scripts/lupdate.sh ${TESSALY_TS_DIR}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    COMMENT "Refreshing resources/translations/*.ts from the sources" VERBATIM)
endif()

# Compiles the catalogues and adds them, with Qt's own translations of the standard dialog buttons for
# the same languages, to ATarget as resources under :/i18n (tessaly_<lang>.qm, qtbase_<lang>.qm).
function(tessaly_add_translations ATarget)
  set(qm_dir ${CMAKE_BINARY_DIR}/translations)
  file(MAKE_DIRECTORY ${qm_dir})
  set(qm_files)
  foreach(lang IN LISTS TESSALY_LANGUAGES)
    set(qm ${qm_dir}/tessaly_${lang}.qm)
    add_custom_command(OUTPUT ${qm} COMMAND ${TESSALY_LRELEASE} -silent ${TESSALY_TS_DIR}/tessaly_${lang}.ts -qm ${qm}
                       DEPENDS ${TESSALY_TS_DIR}/tessaly_${lang}.ts VERBATIM)
    set(qt_qm ${qm_dir}/qtbase_${lang}.qm)
    add_custom_command(OUTPUT ${qt_qm}
                       COMMAND ${CMAKE_COMMAND} -DLCONVERT=${TESSALY_LCONVERT}
                               -DQT_QM=${TESSALY_QT_TRANSLATIONS}/qtbase_${lang}.qm -DWORK_TS=${qm_dir}/qtbase_${lang}.ts
                               -DOUT_QM=${qt_qm} -P ${PROJECT_SOURCE_DIR}/cmake/QtButtonTranslations.cmake
                       DEPENDS ${TESSALY_QT_TRANSLATIONS}/qtbase_${lang}.qm ${PROJECT_SOURCE_DIR}/cmake/QtButtonTranslations.cmake
                       VERBATIM)
    list(APPEND qm_files ${qm} ${qt_qm})
  endforeach()
  qt_add_resources(${ATarget} tessaly_translations PREFIX /i18n BASE ${qm_dir} FILES ${qm_files})
  list(JOIN TESSALY_LANGUAGES "," languages)
  target_compile_definitions(${ATarget} PRIVATE TESSALY_LANGUAGES="${languages}")
endfunction()
