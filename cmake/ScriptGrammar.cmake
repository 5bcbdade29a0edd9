# The script language's scanner and parser are generated at build time from
# script/Lexer.l and script/Grammar.y into the build tree, and join the game
# script floor's library through BRASH_GENERATED_floor_script.
find_package(FLEX 2.6 REQUIRED)
find_package(BISON 3.5 REQUIRED)

set(BRASH_SCRIPT_GEN ${PROJECT_BINARY_DIR}/generated/script)
file(MAKE_DIRECTORY ${BRASH_SCRIPT_GEN})

BISON_TARGET(ScriptGrammar ${PROJECT_SOURCE_DIR}/script/Grammar.y ${BRASH_SCRIPT_GEN}/Grammar.cpp
             DEFINES_FILE ${BRASH_SCRIPT_GEN}/Grammar.h
             COMPILE_FLAGS "-Wall -Werror")
FLEX_TARGET(ScriptLexer ${PROJECT_SOURCE_DIR}/script/Lexer.l ${BRASH_SCRIPT_GEN}/Lexer.cpp
            DEFINES_FILE ${BRASH_SCRIPT_GEN}/Lexer.h)
ADD_FLEX_BISON_DEPENDENCY(ScriptLexer ScriptGrammar)

set(BRASH_GENERATED_floor_script ${BISON_ScriptGrammar_OUTPUTS} ${FLEX_ScriptLexer_OUTPUTS})
# The generated tables and skeletons are not ours to keep warning-free.
set_source_files_properties(${BISON_ScriptGrammar_OUTPUTS} ${FLEX_ScriptLexer_OUTPUTS}
                            PROPERTIES COMPILE_OPTIONS "-w")
