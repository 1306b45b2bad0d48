# Precompiled Qt headers. The headers most of our sources include are compiled once for the
# targets on Qt Core and once for those on Qt Widgets; every library, program and test of the
# kind reuses that (REUSE_FROM), so no target parses Qt's headers again. QtTest is left out:
# its headers depend on per-target macros. Both trees use them: gcc refuses the headers when
# a macro they read differs in the target (-Winvalid-pch warns), clang only when one clashes,
# and the clang tree's targets pass the macros gcc's do. A compiler cache
# (CMAKE_CXX_COMPILER_LAUNCHER) gains little from them and caches nothing that uses one, so
# they are off by default there.
if(CMAKE_CXX_COMPILER_LAUNCHER OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    set(corvane_pch_default OFF)
else()
    set(corvane_pch_default ON)
endif()
option(CORVANE_PCH "Precompile the common Qt headers" ${corvane_pch_default})

set(CORVANE_PCH_CORE_HEADERS
    <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QElapsedTimer> <QFile>
    <QFileInfo> <QHash> <QList> <QMap> <QObject> <QPointer> <QProcess> <QRegularExpression>
    <QSet> <QSharedPointer> <QStandardPaths> <QString> <QStringList> <QTemporaryDir>
    <QTextStream> <QThread> <QTimer> <QVariant>
    <cstdint> <cstring> <functional> <memory> <string> <vector>)
set(CORVANE_PCH_WIDGETS_HEADERS ${CORVANE_PCH_CORE_HEADERS}
    <QAbstractItemModel> <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog>
    <QDialogButtonBox> <QGridLayout> <QHBoxLayout> <QIcon> <QLabel> <QLineEdit> <QMessageBox>
    <QPushButton> <QSpacerItem> <QTreeView> <QVBoxLayout> <QWidget>)

# The Qt module whose headers and macros a target compiles with: Widgets, Core or nothing.
# Its own links count, and what they pass on to users (not their $<LINK_ONLY:> links).
function(_corvane_qt_reach target out)
    get_target_property(queue ${target} LINK_LIBRARIES)
    if(NOT queue)
        set(queue)
    endif()
    set(seen)
    set(reach NONE)
    while(queue)
        list(POP_FRONT queue item)
        if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
            continue()
        endif()
        list(APPEND seen ${item})
        if(item STREQUAL "Qt6::Widgets")
            set(reach WIDGETS)
            break()
        elseif(item MATCHES "^Qt6::")
            set(reach CORE)
        endif()
        get_target_property(libs ${item} INTERFACE_LINK_LIBRARIES)
        if(libs)
            list(APPEND queue ${libs})
        endif()
    endwhile()
    set(${out} ${reach} PARENT_SCOPE)
endfunction()

function(_corvane_directory_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _corvane_directory_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once, at the end of the top-level CMakeLists, when every target exists.
function(corvane_precompile_qt_headers)
    if(NOT CORVANE_PCH)
        return()
    endif()
    file(WRITE ${CMAKE_BINARY_DIR}/corvane_pch.cpp "// The precompiled headers' own unit.\n")
    add_library(corvane_pch_core OBJECT ${CMAKE_BINARY_DIR}/corvane_pch.cpp)
    target_link_libraries(corvane_pch_core PRIVATE Qt6::Core)
    target_precompile_headers(corvane_pch_core PRIVATE ${CORVANE_PCH_CORE_HEADERS})
    add_library(corvane_pch_widgets OBJECT ${CMAKE_BINARY_DIR}/corvane_pch.cpp)
    target_link_libraries(corvane_pch_widgets PRIVATE Qt6::Widgets)
    target_precompile_headers(corvane_pch_widgets PRIVATE ${CORVANE_PCH_WIDGETS_HEADERS})
    foreach(hub IN ITEMS corvane_pch_core corvane_pch_widgets)
        set_target_properties(${hub} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endforeach()

    _corvane_directory_targets(${CMAKE_SOURCE_DIR} targets)
    get_directory_property(common_options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$"
           OR target MATCHES "^corvane_pch_")
            continue()
        endif()
        # A target with compile options of its own (crashme's -O0) cannot use the shared ones.
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(options AND NOT options STREQUAL common_options)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
            continue()
        endif()
        _corvane_qt_reach(${target} reach)
        # A program's or test's moc unit is mostly empty (tests include their moc output):
        # loading the headers would cost it more than it saves.
        if(type STREQUAL "EXECUTABLE")
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
        if(reach STREQUAL "WIDGETS")
            set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM corvane_pch_widgets)
        elseif(reach STREQUAL "CORE")
            set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM corvane_pch_core)
        endif()
    endforeach()
endfunction()
