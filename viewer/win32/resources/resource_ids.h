/* Numbers shared by the dialog template and the dialog procedure. */
#ifndef VUDU_RESOURCE_IDS_H
#define VUDU_RESOURCE_IDS_H

#define IDI_VUDU_ICON 100
#define IDC_VUDU_CURSOR 200

#define IDC_GROUP_ADDRESS 5
#define IDC_ADDRESS_BOX 101
#define IDC_DISASSEMBLE 1000
#define IDC_OPEN_FILE 1001
#define IDM_COPY_INSTRUCTIONS 2000
#define IDM_DUMP_MEMORY 2001
#define IDM_WALK_FROM_TARGET 2002
#define IDM_WALK_FROM_ROW 2003
#define IDM_MODERN_ISA 2004
#define IDM_REFERENCES 2005
// The lines of the references menu, one id each from here on.
#define IDM_REFERENCE_FIRST 2100

#endif
